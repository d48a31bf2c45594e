// The test host's persistent data: items by (movie key, item key), kept in
// memory, so that one store can outlive a player and serve the next run as
// the device's store does. Requests are answered later, as the port
// answers them: each answer waits in `answers` until the driver delivers
// it (value, then status code) before its next step.
#ifndef TESTS_SUPPORT_PERSISTENT_STORE_H_
#define TESTS_SUPPORT_PERSISTENT_STORE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct PersistentStore {
  struct Answer {
    int32_t request;
    int32_t value;
    int32_t code;
  };
  using Key = std::pair<std::string, std::string>;  // movie key, item key

  std::map<Key, std::vector<uint8_t>> items;
  std::vector<Answer> answers;
  // SI_GetMaxPersistentStorage: the limit (-2: none), and whether the
  // host knows one at all.
  int32_t limit = 100000;
  bool limit_known = true;
  // SI_SetPersistentData's answer; with write_fails the write is accepted
  // and then reported failed.
  int32_t set_result = 1;
  bool write_fails = false;
  // Every write seen: its keys and size.
  struct Write {
    Key key;
    uint32_t size;
  };
  std::vector<Write> writes;

  const std::vector<uint8_t>* Find(const Key& key) const {
    auto it = items.find(key);
    return it == items.end() ? nullptr : &it->second;
  }
  std::vector<Answer> TakeAnswers() {
    std::vector<Answer> out;
    out.swap(answers);
    return out;
  }
};

#endif  // TESTS_SUPPORT_PERSISTENT_STORE_H_

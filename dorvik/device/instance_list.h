// The device objects keep their live instances in singly linked lists,
// newest first, threaded through a member of their own.
#ifndef DORVIK_DEVICE_INSTANCE_LIST_H_
#define DORVIK_DEVICE_INSTANCE_LIST_H_

template <typename T>
void LinkInstance(T** head, T* item, T* T::*next) {
  item->*next = *head;
  *head = item;
}

template <typename T>
void UnlinkInstance(T** head, T* item, T* T::*next) {
  for (T** link = head; *link; link = &((*link)->*next)) {
    if (*link == item) {
      *link = item->*next;
      break;
    }
  }
  item->*next = nullptr;
}

// The first instance whose key member holds key, or null.
template <typename T, typename K>
T* FindInstance(T* head, T* T::*next, K T::*member, K key) {
  for (T* item = head; item; item = item->*next) {
    if (item->*member == key) return item;
  }
  return nullptr;
}

#endif  // DORVIK_DEVICE_INSTANCE_LIST_H_

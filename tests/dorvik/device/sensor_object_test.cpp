// The accelerometer and bend switch as FIFOs (and the daemon's shared
// memory as a real SysV segment), the board's values as regular files.
#include "dorvik/device/sensor_object.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"

namespace {

using Key = RecordingClient::Key;
// The third value of a recorded key. Closing the bend switch sends kDown and then kPressEvent,
// opening it sends kUp alone.
constexpr int kDown = 16, kUp = 17, kPressEvent = 18;

// A sample record of that many bytes: version, sequence, readings from base
// on, and bytes 56..71 counting up from 0x40.
std::string Record(int version, int sequence, int base, size_t size) {
  // Holds the longest record, 72 bytes, so size may not be more than that.
  uint8_t bytes[72] = {};
  int32_t words[14];
  words[0] = version;
  words[1] = sequence;
  // Word i is base + i, so a test that wants 2100 at index 3 passes 2100 - 3 as base.
  for (int i = 2; i < 14; ++i) words[i] = base + i;
  memcpy(bytes, words, sizeof words);
  // Byte 56 is 0x40, byte 60 is 0x44 and byte 71 is 0x4F, so a value read back tells which byte it
  // came from.
  for (int i = 56; i < 72; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i - 56);
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

class SensorTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SensorObject::ResetForTest();
    SensorObject::SetKeyClient(&client_);
  }
  void TearDown() override {
    // The object goes before the static state it works on is reset, and while client_ is still
    // there.
    sensors_.reset();
    SensorObject::ResetForTest();
    DeviceTest::TearDown();
  }
  SensorObject* Make() {
    // The new object is built before reset deletes an old one. A test that needs the old one gone
    // first must reset sensors_ itself.
    sensors_.reset(new SensorObject);
    return sensors_.get();
  }
  void Feed(const std::string& device, const std::string& bytes) {
    ASSERT_TRUE(fifos_.Write(device, bytes));
  }
  std::vector<Key> Take() {
    // The swap leaves client_.keys empty, so each call returns only the keys sent since the last.
    std::vector<Key> out;
    out.swap(client_.keys);
    return out;
  }

  RecordingClient client_;
  FifoWriters fifos_{root_};
  std::unique_ptr<SensorObject> sensors_;
};

TEST_F(SensorTest, AVersionTwoRecordIsCentredOn2048) {
  ASSERT_TRUE(root_.MakeFifo("/dev/accel"));
  // The record must wait in the FIFO before Make, because the constructor reads the first one to
  // learn the version and record size.
  Feed("/dev/accel", Record(2, 1, 2100 - 3, 52));
  SensorObject* s = Make();
  EXPECT_EQ(52, SensorObject::RecordSize());
  EXPECT_EQ(2100, SensorObject::GetAccelValue(3));
  // 2100 - 2048 is 52, which only happens to equal the record size. Index 11 below comes back as
  // 2108, not centred.
  EXPECT_EQ(52, SensorObject::GetAccelValueCentred(3));
  EXPECT_EQ(2100 - 3 + 11, SensorObject::GetAccelValueCentred(11));
  // The next record is read whole by the pump.
  Feed("/dev/accel", Record(2, 2, 2200 - 3, 52));
  s->Pump();
  EXPECT_EQ(152, SensorObject::GetAccelValueCentred(3));
  EXPECT_NE(std::string::npos, Log().find("reading version 2 data, 52 bytes per record\n"));
}

TEST_F(SensorTest, RecordSizesFollowTheVersion) {
  struct Case {
    int version;
    int size;
  } cases[] = {{1, 52}, {3, 56}, {4, 56}, {5, 72}, {9, 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The object and its static state go first, so that neither the size nor the version of the
    // case before can pass for this one's.
    sensors_.reset();
    SensorObject::ResetForTest();
    // A new FIFO drops unread bytes: a 52-byte record leaves 20 of the 72 fed, which the next case
    // would take for the start of its own.
    ASSERT_TRUE(RemoveTree(root_.Path("/dev/accel")));
    ASSERT_TRUE(root_.MakeFifo("/dev/accel"));
    // The writer still points to the removed FIFO, so it is closed and Feed opens the new one.
    fifos_.Close("/dev/accel");
    // All 72 bytes are fed for every version, so the size found comes from the version and not
    // from how much there was to read.
    Feed("/dev/accel", Record(c.version, 1, 0, 72));
    Make();
    EXPECT_EQ(c.size, SensorObject::RecordSize());
    EXPECT_EQ(c.version, SensorObject::GetAccelValue(0));
  }
}

TEST_F(SensorTest, AVersionFiveRecordHasItsExtraValues) {
  ASSERT_TRUE(root_.MakeFifo("/dev/accel"));
  Feed("/dev/accel", Record(5, 1, -10, 72));
  Make();
  EXPECT_EQ(72, SensorObject::RecordSize());
  // Readings are signed and not centred from version 5 on.
  EXPECT_EQ(-7, SensorObject::GetAccelValueCentred(3));
  int32_t word14;
  const std::string r = Record(5, 1, -10, 72);
  // Index 20 is the whole word at byte 56, copied out so that the expected value has the machine's
  // byte order. Indices 21 and 22 are the single bytes 60 and 61, while 31 and 32 are bytes 68 and
  // 69.
  memcpy(&word14, r.data() + 56, 4);
  EXPECT_EQ(word14, SensorObject::GetAccelValue(20));
  EXPECT_EQ(0x44, SensorObject::GetAccelValue(21));
  EXPECT_EQ(0x45, SensorObject::GetAccelValue(22));
  EXPECT_EQ(0x4C, SensorObject::GetAccelValue(31));
  EXPECT_EQ(0x4D, SensorObject::GetAccelValue(32));
}

TEST_F(SensorTest, BadIndicesReadZeroAndLogTwentyTimes) {
  Make();
  Log();
  EXPECT_EQ(0, SensorObject::GetAccelValue(14));
  EXPECT_EQ("SensorObject::GetAccelValue(14) - invalid index for accelerometer data\n", Log());
  // With the one above, these make twenty. Index 33 is then the twenty-first bad one and logs
  // nothing, so the limit is shared by all indices.
  for (int i = 0; i < 19; ++i) SensorObject::GetAccelValue(-1);
  EXPECT_EQ(19, Count(Log(), "invalid index"));
  EXPECT_EQ(0, SensorObject::GetAccelValue(33));
  EXPECT_EQ("", Log());
}

TEST_F(SensorTest, AShortFirstReadIsReported) {
  ASSERT_TRUE(root_.MakeFifo("/dev/accel"));
  // Had the 30 bytes been kept, index 0 would read 0x02020202 and not 0.
  Feed("/dev/accel", std::string(30, '\x02'));
  Make();
  EXPECT_NE(std::string::npos,
            Log().find("SensorObject::SensorObject() error - expected 52 bytes on accel read, got 30\n"));
  EXPECT_EQ(0, SensorObject::GetAccelValue(0));
}

TEST_F(SensorTest, TheTextBendDeviceSendsTheBendKey) {
  ASSERT_TRUE(root_.MakeFifo("/dev/bend"));
  // Holds a writer open with nothing sent yet. A FIFO without a writer reads as end of file.
  ASSERT_GE(fifos_.Open("/dev/bend"), 0);
  SensorObject* s = Make();
  EXPECT_TRUE(SensorObject::BendIsText());
  Feed("/dev/bend", "ravg: 1f latest 22 bent: 1\n");
  s->Pump();
  // The device's numbers are hexadecimal: 1f is 31 and 22 is 34.
  EXPECT_EQ(31, SensorObject::BendAverage());
  EXPECT_EQ(34, SensorObject::BendLatest());
  EXPECT_EQ(1, SensorObject::BendState());
  EXPECT_EQ((std::vector<Key>{{0, 3, kDown}, {0, 3, kPressEvent}}), Take());
  // A line comes whole; two lines in one read are two transitions.
  Feed("/dev/bend", "ravg: 1f latest 22 bent: 0");
  s->Pump();
  EXPECT_TRUE(Take().empty());
  // The newline first ends the line held back from the last read, which gives the kUp. The two
  // lines after it give the kDown with its press and the last kUp.
  Feed("/dev/bend", "\nbent: 1\nbent: 0\n");
  s->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 3, kUp}, {0, 3, kDown}, {0, 3, kPressEvent}, {0, 3, kUp}}),
            Take());
}

TEST_F(SensorTest, TheSwitchDeviceSendsOneByteStates) {
  ASSERT_TRUE(root_.MakeFifo("/dev/switch"));
  // Both devices exist here, and the switch is the one used: BendIsText is false.
  ASSERT_TRUE(root_.MakeFifo("/dev/bend"));
  ASSERT_GE(fifos_.Open("/dev/switch"), 0);
  SensorObject* s = Make();
  EXPECT_FALSE(SensorObject::BendIsText());
  Feed("/dev/switch", std::string(1, '\x01'));
  s->Pump();
  // No new byte has come, so this pump must not send the press again.
  s->Pump();
  // Built by count, since a string made from the literal "\0" would be empty.
  Feed("/dev/switch", std::string(1, '\x00'));
  s->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 3, kDown}, {0, 3, kPressEvent}, {0, 3, kUp}}), Take());
}

TEST_F(SensorTest, ARefusedBendKeyIsReported) {
  client_.result = 0;
  EXPECT_EQ(0, SensorObject::SendBentKey(1));
  EXPECT_NE(std::string::npos,
            Log().find("SensorObject::SendBentKey() ERROR - Failed to offer key down event!\n"));
  // Once the down event is refused, no press event follows it.
  EXPECT_EQ((std::vector<Key>{{0, 3, kDown}}), Take());
  client_.result = 1;
  EXPECT_EQ(1, SensorObject::SendBentKey(0));
  EXPECT_EQ((std::vector<Key>{{0, 3, kUp}}), Take());
}

TEST_F(SensorTest, BoardValuesComeFromTheirFiles) {
  ASSERT_TRUE(root_.WriteFile("/proc/sys/gadra1/spkmute", "1\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/sys/gadra1/hpin", "0\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/sys/gadra1/lightlevel", "x\n"));
  EXPECT_EQ(1, SensorObject::GetSpeakerMute());
  EXPECT_EQ(0, SensorObject::GetHeadphone());
  EXPECT_EQ(0, SensorObject::GetLightLevel());
  EXPECT_EQ(0, SensorObject::GetBrightness());  // no file
  SensorObject::SetBrightness(70);
  SensorObject::SetDimLevel(-3);
  // The file held 1, so the 0 read below shows that the write replaced it.
  SensorObject::SetSpeakerMute(0);
  EXPECT_EQ("70", root_.ReadFile("/proc/sys/gadra1/brightness"));
  EXPECT_EQ("-3", root_.ReadFile("/proc/sys/gadra1/dimlevel"));
  EXPECT_EQ(0, SensorObject::GetSpeakerMute());
  EXPECT_EQ(70, SensorObject::GetBrightness());
  // Nowhere to write: nothing happens.
  SensorObject::SetIntValueInFile("/nowhere/value", 1);
  EXPECT_FALSE(root_.Exists("/nowhere/value"));
}

TEST_F(SensorTest, TheSupplyVoltage) {
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/dcline-voltage", "1800\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/raw9volts", "180\n"));
  // 1800 * 900 / 180 is exactly 9000.
  EXPECT_EQ(9000.0f, SensorObject::GetSupplyVoltage());
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/raw9volts", "0\n"));
  Log();
  // A raw value of 0 cannot be divided by, so 173 takes its place: 1800 * 900 / 173 is about 9364.
  EXPECT_FLOAT_EQ(1800.0f * 900.0f / 173.0f, SensorObject::GetSupplyVoltage());
  EXPECT_NE(std::string::npos, Log().find("Error: /proc/dorvik/raw9volts is set to 0\n"));
}

// The daemon's segment, keyed as the player keys it, removed at the end.
class ShmSensorTest : public SensorTest {
 protected:
  void SetUp() override {
    SensorTest::SetUp();
    // ftok needs an existing file and makes the key from its identity, so /dev/accel must not be
    // created anew after this.
    ASSERT_TRUE(root_.WriteFile("/dev/accel", ""));
    key_ = ftok(root_.Path("/dev/accel").c_str(), 'R');
    ASSERT_NE(-1, key_);
    SensorObject::SetUseShm(true);
  }
  void TearDown() override {
    // The player lets go first, then the test detaches and removes the segment. A SysV segment
    // outlives its process, so one left here would stay on the machine.
    sensors_.reset();
    if (segment_) shmdt(segment_);
    if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
    SensorTest::TearDown();
  }
  void Create(size_t size) {
    // IPC_EXCL fails when the key is already in use, so a segment left by someone else is never
    // taken for the test's own.
    id_ = shmget(key_, size, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id_, 0) << strerror(errno);
    segment_ = static_cast<uint8_t*>(shmat(id_, nullptr, 0));
    ASSERT_NE(reinterpret_cast<uint8_t*>(-1), segment_);
  }
  void Put(const std::string& record, size_t size) { memcpy(segment_, record.data(), size); }

  key_t key_ = -1;
  int id_ = -1;
  uint8_t* segment_ = nullptr;
};

TEST_F(ShmSensorTest, ASmallSegmentIsReadOnlyAsFarAsItGoes) {
  // Version 5 calls for 72 bytes, but the segment asks for only 56. Index 21 is byte 60, beyond
  // its end, and must read 0 and not 0x44.
  Create(56);
  Put(Record(5, 1, 100, 72), 56);
  SensorObject* s = Make();
  s->Pump();
  EXPECT_EQ(103, SensorObject::GetAccelValue(3));
  EXPECT_EQ(0, SensorObject::GetAccelValue(21));  // past the segment: zero
}

TEST_F(ShmSensorTest, AnUnchangedSequenceKeepsThePreviousSample) {
  Create(72);
  Put(Record(5, 1, 100, 72), 72);
  SensorObject* s = Make();
  s->Pump();
  EXPECT_EQ(0x44, SensorObject::GetAccelValue(21));
  // New readings under the old sequence are not taken.
  Put(Record(5, 1, 500, 72), 72);
  s->Pump();
  EXPECT_EQ(103, SensorObject::GetAccelValue(3));
  // The same readings as before under sequence 2: now index 3 moves from 100 + 3 to 500 + 3.
  Put(Record(5, 2, 500, 72), 72);
  s->Pump();
  EXPECT_EQ(503, SensorObject::GetAccelValue(3));
}

TEST_F(ShmSensorTest, WithoutASegmentThePlayerMakesAWholeOne) {
  SensorObject* s = Make();
  s->Pump();
  // Size 0 without IPC_CREAT only looks a segment up, so finding one proves the player made it.
  // Keeping the id lets TearDown remove it if a check below fails.
  id_ = shmget(key_, 0, 0);
  ASSERT_GE(id_, 0);
  shmid_ds info;
  ASSERT_EQ(0, shmctl(id_, IPC_STAT, &info));
  EXPECT_EQ(72u, info.shm_segsz);
  // A new SysV segment is filled with zeros.
  EXPECT_EQ(0, SensorObject::GetAccelValue(0));
  // What the player made, it removes when it lets go; nothing is left.
  sensors_.reset();
  EXPECT_EQ(-1, shmget(key_, 0, 0));
  // The segment is gone, so TearDown must not try to remove this id.
  id_ = -1;
}

TEST_F(ShmSensorTest, TheDaemonsSegmentOutlivesThePlayer) {
  Create(72);
  Put(Record(5, 1, 100, 72), 72);
  Make()->Pump();
  sensors_.reset();
  // The same id is still found under the key: the player removes only a segment it made.
  EXPECT_EQ(id_, shmget(key_, 0, 0));
}

}  // namespace

// The sound, MIME-type and image entry points: device sound format codes,
// the player's MIME-type list as scripts read it, the sizes of image
// buffers and when they are refused or taken without the guard.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "player/core/net/host_socket_list.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_records.h"
#include "player/host/host_call.h"
#include "player/host/host_input.h"
#include "player/host/mime_type_list.h"
#include "tests/host/host_fixture.h"

namespace {

// The whole name has to match, apart from case: "audio/mp3 " with its trailing space gets
// 0x2000000, as do the empty and the null type.
TEST(DeviceSoundFormatCode, EveryKnownTypeInAnyCaseAndTheFlag) {
  struct Case {
    const char* type;
    uint32_t code;
  };
  const Case cases[] = {
      {"audio/x-mfi", 0x10000},          {"audio/x-mfi-nec", 0x10011},
      {"audio/x-mfi-fujitsu", 0x10021},  {"audio/x-mfi-sony", 0x10031},
      {"audio/x-mfi-panasonic", 0x10041}, {"audio/x-mfi-mitsubishi", 0x10061},
      {"audio/x-mfi-sharp", 0x10071},    {"audio/x-midi", 0x20000},
      {"audio/x-cmidi", 0x30000},        {"application/vnd.smaf-2", 0x40002},
      {"application/vnd.smaf-3", 0x40003}, {"application/vnd.smaf-5", 0x40005},
      {"APPLICATION/VND.SMAF-7", 0x40007}, {"AUDIO/MP3", 0x50000},
      {"audio/mpeg", 0x2000000},         {"audio/mp3 ", 0x2000000},
      {"", 0x2000000},                   {nullptr, 0x2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "(null)");
    EXPECT_EQ(c.code, DeviceSoundFormatCode(c.type, false));
    // The flag sets the top bit on whatever code the type has, so an unknown type gives
    // 0x82000000.
    EXPECT_EQ(c.code | 0x80000000u, DeviceSoundFormatCode(c.type, true));
  }
  // Written out in full, 0x50000 with the top bit set, so one expectation does not depend on the
  // table's own arithmetic.
  EXPECT_EQ(0x80050000u, DeviceSoundFormatCode("AUDIO/MP3", true));
}

TEST(ImageBufferLayout, SizesInSixtyFourBitsRefusedBeyondTheBitmapLimits) {
  struct Case {
    const char* name;
    EI_ImageRequest request;
    bool accepted;
    uint32_t format;
    uint32_t bytes_per_line;
    // Needs 64 bits: 65535 x 65535 pixels at four bytes each come to about 17 thousand million
    // bytes, more than uint32_t can hold.
    int64_t total;
  };
  // Opaque rows take two bytes a pixel, rounded up to a multiple of four: 5 px is 10, so 12, and 6
  // px is exactly 12. With alpha it is four bytes, so 5 px is 20. Each total adds 122 to the rows.
  // For 32767 x 32767 both sides are allowed on their own, as the "largest side" row shows for the
  // width, yet the pair is refused, so the size as a whole is limited too.
  const Case cases[] = {
      {"5 px opaque", {5, 3, 0, 0}, true, 3, 12, 12 * 3 + 122},
      {"5 px with alpha", {5, 3, 1, 0}, true, 4, 20, 20 * 3 + 122},
      {"6 px opaque", {6, 1, 0, 0}, true, 3, 12, 12 + 122},
      {"largest side", {0x7FFF, 1, 1, 0}, true, 4, 0x7FFF * 4, int64_t{0x7FFF} * 4 + 122},
      {"16384 x 16384 with alpha", {16384, 16384, 1, 0}, true, 4, 65536,
       int64_t{65536} * 16384 + 122},
      {"32767 x 32767", {0x7FFF, 0x7FFF, 0, 0}, false, 0, 0, 0},
      {"side above 0x7FFF", {0x8000, 1, 0, 0}, false, 0, 0, 0},
      {"65535 x 65535", {0xFFFF, 0xFFFF, 1, 0}, false, 0, 0, 0},
      {"no width", {0, 5, 0, 0}, false, 0, 0, 0},
      {"no height", {5, 0, 0, 0}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with 99 so that a refused request can be seen to leave the caller's layout alone.
    ImageBufferLayout layout = {99, 99, 99};
    EXPECT_EQ(c.accepted, ComputeImageBufferLayout(c.request, &layout));
    if (!c.accepted) {
      EXPECT_EQ(99u, layout.format) << "untouched";
      continue;
    }
    EXPECT_EQ(c.format, layout.format);
    EXPECT_EQ(c.bytes_per_line, layout.bytes_per_line);
    EXPECT_EQ(c.total, layout.total_bytes);
  }
}

class MediaEntryPoints : public HostTest {
 protected:
  void Start(uint32_t flags = kPortCreationFlags) {
    ASSERT_NE(nullptr, Create(flags));
    ASSERT_EQ(1, GiveDisplayBuffer());
    ASSERT_TRUE(OpenEmpty(3));
    EI_PlayAndUpdate(handle, 1);
  }
  // The MIME-type list as System.capabilities reads it.
  std::vector<std::string> Mime() {
    std::vector<std::string> out;
    int32_t kind = 0;
    // The list has no count to ask for: MimeTypeAt returns null past the last entry, and that ends
    // the loop. It fills in `kind` for each entry it returns.
    for (int32_t i = 0; const char* type = player()->MimeTypeAt(i, &kind); ++i) {
      out.push_back(std::to_string(kind) + " " + type);
    }
    return out;
  }
};

TEST_F(MediaEntryPoints, ImageVideoAndDeviceSoundTypesJoinOneList) {
  Start();
  // 0xE9 is a single unit outside ASCII; the list holds it as one question mark.
  const uint16_t wide[] = {'v', 'i', 'd', 'e', 'o', '/', 0xE9, 0};
  const EI_Text images[] = {{"image/png", kTextCodePage, 9},
                            {"", kTextCodePage, 0},
                            {nullptr, kTextCodePage, 3},
                            {"image/jpeg", kTextCodePage, 10}};
  const EI_Text videos[] = {{wide, kTextUTF16, 7}};
  const EI_Text sounds[] = {{"AUDIO/MP3", kTextCodePage, 9}, {"audio/x-midi", kTextCodePage, 12}};
  // Of the four texts only two become entries. The empty one and the null one are skipped, the
  // latter although its length says 3.
  EXPECT_EQ(1, EI_SetImageMimeTypes(handle, 4, images));
  EXPECT_EQ(1, EI_SetVideoMimeTypes(handle, 1, videos));
  EI_SetDeviceSoundTypes(handle, 2, sounds, 1);
  const std::vector<std::string> want = {"1 image/png", "1 image/jpeg", "2 video/?",
                                         "3 AUDIO/MP3", "3 audio/x-midi"};
  // The spelling is kept as the host gave it, so AUDIO/MP3 is not lowered even though format codes
  // are looked up without regard to case.
  EXPECT_EQ(want, Mime());
  EXPECT_EQ(0, EI_SetImageMimeTypes(handle, 2, nullptr));
  // A negative count adds nothing, just as the null array above is refused, and neither disturbs
  // the entries already stored.
  EI_SetDeviceSoundTypes(handle, -3, sounds, 0);
  EXPECT_EQ(want, Mime());
}

TEST_F(MediaEntryPoints, AMimeTypeIsBoundedByItsLength) {
  Start();
  const char text[] = "image/gif-and-more";
  // Length 9 ends after "image/gif", in the middle of the string, where there is no terminator to
  // stop at.
  const EI_Text types[] = {{text, kTextCodePage, 9}};
  EI_SetImageMimeTypes(handle, 1, types);
  std::string longest(600, 'x');
  const EI_Text long_types[] = {{longest.c_str(), kTextCodePage, 600}};
  EI_SetImageMimeTypes(handle, 1, long_types);
  const std::vector<std::string> got = Mime();
  // Two calls for the same kind leave two entries: the second call appends and does not replace.
  // An ASSERT, because both are indexed below.
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("1 image/gif", got[0]);
  // The 600 characters are cut to the maximum and not refused. The extra 2 is the "1 " that Mime()
  // puts in front.
  EXPECT_EQ(2 + MimeTypeList::kMaxTypeLength, got[1].size());
}

TEST_F(MediaEntryPoints, ImageBuffersSkipTheGuardOnlyInsideASynchronousDecode) {
  // Static because the callback below has to convert to a plain function pointer, and a lambda
  // that does so cannot capture locals.
  static uint32_t seen = 0;
  static PlatformPlayer* decoding = nullptr;
  SI_Function image_table[3] = {};
  // Runs in the middle of CallSI_DecodeImageSync, so it samples the checks while a synchronous
  // decode is in progress. Its 1 is what that call returns.
  image_table[2] = SiSlot(+[](ZQ_Object*, int32_t, void*) -> int16_t {
    seen = ImageBufferGuardChecks(decoding);
    return 1;
  });
  host.root()->tables[kSiImage] = image_table;
  Start();
  // Has to be set before the decode, since the callback reads the player from here.
  decoding = player();
  // Taken before any decode as the baseline, and compared again afterwards to show that the
  // relaxed checks do not persist.
  const uint32_t outside = ImageBufferGuardChecks(player());
  EXPECT_EQ(kCheckDepth | kEnterGuard, outside & (kCheckDepth | kEnterGuard));
  EXPECT_EQ(1, CallSI_DecodeImageSync(player(), 4, nullptr));
  EXPECT_EQ(0u, seen & (kCheckDepth | kEnterGuard));
  // Dropping the depth check and the guard does not drop everything: the shutting-down and started
  // checks still apply inside the decode.
  EXPECT_EQ(kCheckShuttingDown | kCheckStarted, seen);
  EXPECT_EQ(outside, ImageBufferGuardChecks(player())) << "only while the decode runs";
  // Requests beyond the bitmap limits and empty ones are refused.
  const EI_ImageRequest huge = {0xFFFF, 0xFFFF, 1, 0};
  const EI_ImageRequest empty = {0, 10, 0, 0};
  EXPECT_EQ(nullptr, EI_GetImageBuffer(handle, 4, &huge));
  EXPECT_EQ(nullptr, EI_GetImageBuffer(handle, 4, &empty));
  // Refused requests leave the entry depth balanced too.
  EXPECT_EQ(0, player()->entry().depth());
}

}  // namespace

namespace {

// The boundary records keep their field order with native pointers: the
// offsets follow from the pointer size P (P = 4 gives the device's layout).
TEST(BoundaryRecords, FieldOrderWithNativePointers) {
  constexpr size_t P = sizeof(void*);
  // Rounds up to a multiple of `to`. aligned(6, 4) and aligned(6, 8) are both 8, so the socket
  // record's host sits at 8 with either pointer size.
  auto aligned = [](size_t offset, size_t to) { return (offset + to - 1) / to * to; };
  EXPECT_EQ(0u, offsetof(EI_URLStreamBuffer, buffer));
  EXPECT_EQ(P, offsetof(EI_URLStreamBuffer, capacity));
  EXPECT_EQ(P + 4, offsetof(EI_URLStreamBuffer, length));
  EXPECT_EQ(P + 8, offsetof(EI_URLStreamBuffer, mode));
  EXPECT_EQ(0u, offsetof(EI_URLStreamHeaders, count));
  // A count in front of a pointer takes up a whole P: where P is 8, padding fills the rest.
  EXPECT_EQ(P, offsetof(EI_URLStreamHeaders, names));
  EXPECT_EQ(2 * P, offsetof(EI_URLStreamHeaders, values));
  EXPECT_EQ(0u, offsetof(EI_ImageDestination, bytes_per_line));
  EXPECT_EQ(P, offsetof(EI_ImageDestination, pixels));
  EXPECT_EQ(2 * P, offsetof(EI_ImageDestination, format));
  EXPECT_EQ(6u, offsetof(EI_ImageRequest, reserved));
  EXPECT_EQ(4u, offsetof(SI_SocketOpenRecord, reserved));
  EXPECT_EQ(aligned(6, P), offsetof(SI_SocketOpenRecord, host));
  EXPECT_EQ(aligned(6, P) + P, offsetof(SI_SocketOpenRecord, port));
  // With P = 4 this is 14 and with P = 8 it is 18, two bytes after the port in both cases.
  EXPECT_EQ(aligned(6, P) + P + 2, offsetof(SI_SocketOpenRecord, policy));
  EXPECT_EQ(P, offsetof(SI_SocketData, count));
  EXPECT_EQ(P + 4, offsetof(SI_SocketData, count_again));
  EXPECT_EQ(P, offsetof(EI_KeyRecord, key));
}

// The host's named events: the count is the host's word, so a count beyond
// what any event carries, or none, reads no text; a player without the
// event table's flag takes none. (Listeners come with the ExtendedEvents
// class; until then nothing is queued.)
TEST_F(MediaEntryPoints, ExtendedEventCountsAreBoundedBeforeAnyTextIsRead) {
  Start();
  const std::u16string name = u"Battery";
  const std::u16string value = u"low";
  const EI_Text texts[2] = {{name.c_str(), kTextUTF16, static_cast<uint32_t>(name.size())},
                            {value.c_str(), kTextUTF16, static_cast<uint32_t>(value.size())}};
  EXPECT_EQ(0, EI_PostExtendedEvent(handle, 0, texts));
  // Only two texts stand behind the pointer, so a count of 1048576 has to be turned down before
  // the array is walked.
  EXPECT_EQ(0, EI_PostExtendedEvent(handle, 1 << 20, texts));
  EXPECT_EQ(0, EI_PostExtendedEvent(handle, -2, texts));
  EXPECT_EQ(0, EI_PostExtendedEvent(handle, 2, nullptr));
  // Even the well-formed call answers 0 on this player, so the empty queue checked below covers
  // all five calls.
  EXPECT_EQ(0, EI_PostExtendedEvent(handle, 2, texts));
  EXPECT_TRUE(player()->event_queue().empty());
}

}  // namespace

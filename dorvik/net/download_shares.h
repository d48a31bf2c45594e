// What downloads may keep in the download folders under /tmp (memory on
// the device), and who wrote each file there.
//
// Every file a download writes below /tmp has a record of the site of the
// code that asked for it ("<scheme>://<host>", "file://" for local
// movies). The records lie in their own folder outside /tmp, at the file's
// path below /tmp: no download folder can name it, so no movie writes a
// record. A movie may replace a file there only when the record names its
// own site; a file without a record (put there by the device) is no
// movie's. The device's trusted movies replace any file, and the file is
// then theirs.
//
// One site's files together stay within DownloadSiteK and all of them
// within DownloadFolderK. The counts are taken from the records and the
// files' sizes each time a download opens its file, so files removed by
// others are not counted; the bytes written until the next count are
// charged as they come.
#ifndef DORVIK_NET_DOWNLOAD_SHARES_H_
#define DORVIK_NET_DOWNLOAD_SHARES_H_

#include <cstddef>
#include <cstdint>

// The folder of the records, as a device path.
extern const char kDownloadOwnerFolder[];

class DownloadShares {
 public:
  static constexpr uint64_t kDefaultSiteBytes = 16ull * 1024 * 1024;
  static constexpr uint64_t kDefaultFolderBytes = 32ull * 1024 * 1024;
  // The longest site text a record holds.
  static constexpr size_t kMaxSite = 512;
  // The longest path below /tmp that is kept track of.
  static constexpr size_t kMaxKey = 1024;

  // 0 keeps the default.
  static void SetLimits(uint64_t site_bytes, uint64_t folder_bytes);
  static uint64_t SiteLimit();
  static uint64_t FolderLimit();

  // The path below /tmp that a download's path names, its "." and empty
  // components dropped, into key; false when the path is not below /tmp
  // (a trusted movie's folder elsewhere) or too long.
  static bool KeyOf(const char* path, char* key, size_t size);

  enum class Owner {
    kNoFile,  // nothing at the path
    kSame,    // the site's own file
    kOther,   // another site's file, or one no download wrote
  };
  // Who may be replaced at the key; the recorded site (or "") in recorded.
  static Owner OwnerOf(const char* key, const char* site, char* recorded, size_t size);
  // Records the site as the writer of the key's file; false when the
  // record could not be written.
  static bool RecordOwner(const char* key, const char* site);
  static void DropOwner(const char* key);

  // Counts every recorded file again (dropping the records of files that
  // are gone).
  static void Recount();
  // Charges bytes written for the site: null when they fit, else what is
  // full ("the site's share", "the download folders") and nothing charged.
  static const char* Charge(const char* site, uint64_t bytes);
  // Gives back bytes of a file that was removed.
  static void Refund(const char* site, uint64_t bytes);
  static uint64_t SiteUsed(const char* site);
  static uint64_t AllUsed();
  // Forgets every count (at shutdown, and for tests).
  static void Reset();
};

#endif  // DORVIK_NET_DOWNLOAD_SHARES_H_

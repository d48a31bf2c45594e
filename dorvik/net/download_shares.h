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
// One site's files together stay within DownloadSiteK bytes and
// DownloadSiteFiles files, and all of them within DownloadFolderK and
// DownloadFolderFiles; the other sites together leave the device's own
// movie its room of both (a SiteLedger each: one share, at most half). The
// counts are taken from the records and the files' sizes when a download
// opens its file, at most once a second (a walk at each open would cost
// the files times the downloads), so files removed by others are not
// counted for long; the bytes and files of this process's downloads are
// charged as they come. A site is
// what the download's code counts for (no user part, no port).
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
  // Each file takes memory for itself and for its record, whatever its
  // length.
  static constexpr uint64_t kDefaultSiteFiles = 256;
  static constexpr uint64_t kDefaultFolderFiles = 1024;
  // The longest site text a record holds.
  static constexpr size_t kMaxSite = 512;
  // The longest path below /tmp that is kept track of.
  static constexpr size_t kMaxKey = 1024;

  // 0 keeps the default.
  static void SetLimits(uint64_t site_bytes, uint64_t folder_bytes, uint64_t site_files = 0,
                        uint64_t folder_files = 0);
  static uint64_t SiteLimit();
  static uint64_t FolderLimit();
  static uint64_t SiteFileLimit();
  static uint64_t FolderFileLimit();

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
  // The same for the file at leaf of an open folder, which the key names.
  static Owner OwnerAt(int folder, const char* leaf, const char* key, const char* site, char* recorded,
                       size_t size);
  // Records the site as the writer of the key's file; false when the
  // record could not be written.
  static bool RecordOwner(const char* key, const char* site);
  static void DropOwner(const char* key);

  // The site is the device's own movie's: what it holds leaves the other
  // sites' part alone, and it keeps its room however full theirs is.
  static void SetOwn(const char* site);

  // A download writes its body to a temporary beside its place,
  // ".download.<pid>.<n>" (the player's process id, a count of that
  // process), until it is whole. True when the leaf has that form, with
  // its process id.
  static bool IsTemporary(const char* leaf, long* pid);
  // The temporary's name for that process and count, into out; false when
  // it does not fit.
  static bool TemporaryName(long pid, unsigned count, char* out, size_t size);
  // Whether this process's running downloads write to that temporary.
  using OwnTemporaryCheck = bool (*)(const char* leaf);
  // A temporary no running download writes to: its process is not a
  // running instance of this program (ProcessRunsThisProgram), or it is
  // this process and `own` (null: every one of its temporaries is
  // running) does not know it. Such a file is what a player killed
  // mid-transfer left.
  static bool IsStaleTemporary(const char* leaf, OwnTemporaryCheck own);
  // Removes the stale temporaries of an open folder, with their records
  // when the folder lies below /tmp (file_key: the key of a file in it;
  // null elsewhere); how many.
  static int RemoveStaleTemporaries(int folder, const char* file_key, OwnTemporaryCheck own);

  // Counts every recorded file again, dropping the records of files that
  // are gone. Temporaries are no site's files and never counted: a stale
  // one is removed with its record, a running download's is left to its
  // download, which charges its own bytes (Hold them again after this).
  static void Recount(OwnTemporaryCheck own = nullptr);
  // Whether the counts are due a walk at now (milliseconds, wrapping):
  // none yet since the start or Reset, or the last one interval_ms old or
  // more. When due, now is noted as the last walk's time.
  static bool CountDue(uint32_t now, uint32_t interval_ms);
  // Adds what a running download charged, without judging it (after a
  // Recount).
  static void Hold(const char* site, uint64_t bytes, uint64_t files);
  // What a refused charge would have passed: its limit, and what that
  // part holds now.
  struct Refusal {
    uint64_t limit;
    uint64_t held;
  };
  // Charges bytes written for the site: null when they fit, else what is
  // full ("the site's share", "the other sites' part of the download
  // folders", "the download folders"), with its Refusal, and nothing
  // charged.
  static const char* Charge(const char* site, uint64_t bytes, Refusal* refusal = nullptr);
  // The same without charging: what the bytes would pass.
  static const char* Judge(const char* site, uint64_t bytes, Refusal* refusal = nullptr);
  // Gives back bytes of a file that was removed.
  static void Refund(const char* site, uint64_t bytes);
  // The same for one more file of the site (its record with it).
  static const char* ChargeFile(const char* site, Refusal* refusal = nullptr);
  static void RefundFile(const char* site);
  static uint64_t SiteUsed(const char* site);
  static uint64_t AllUsed();
  static uint64_t SiteFiles(const char* site);
  static uint64_t AllFiles();
  // Forgets every count (at shutdown, and for tests).
  static void Reset();
};

#endif  // DORVIK_NET_DOWNLOAD_SHARES_H_

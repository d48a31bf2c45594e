// The stages behind the JPEG decoder's operations, shared by its files only.
//
// Stages are created in the image pool when decoding starts (the marker
// reader, the input controller and the memory manager live as long as the
// record) and are never destroyed one by one: freeing the pool drops them, so
// every stage class is trivially destructible apart from its vtable.
//
// Status convention inside the decoder: a negative value is a failure code
// already stored in the error record (return it unchanged); 0 means the
// source suspended; positive values are the operation's own results.
#ifndef PLAYER_MEDIA_JPEG_INTERNAL_H_
#define PLAYER_MEDIA_JPEG_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <new>

#include "player/media/jpeg_decompress.h"

// ---- messages -------------------------------------------------------------

// Stores the code and parameters and returns the negative code.
int JpegFail(JpegDecompress* d, int code, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0);
// Stores the code and parameters and emits it at level -1.
void JpegWarn(JpegDecompress* d, int code, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0);
// Stores the code and parameters and emits it at the given trace level.
void JpegTrace(JpegDecompress* d, int level, int code, int p0 = 0, int p1 = 0, int p2 = 0,
               int p3 = 0);

// ---- memory ---------------------------------------------------------------

enum JpegPool : int { kJpegPoolPermanent = 0, kJpegPoolImage = 1, kJpegNumPools = 2 };

// Largest single request, so that a pool block with its header stays within
// what the engine's block heaps serve.
constexpr size_t kJpegMaxRequest = 499988;

struct JpegPoolBlock;
struct JpegVirtualArray;

class JpegMemoryManager {
 public:
  // Makes the manager of a freshly cleared record; -51 when the allocator
  // refuses.
  static int Create(JpegDecompress* d);

  int AllocSmall(int pool, size_t size, void** out);
  int AllocLarge(int pool, size_t size, void** out);
  int AllocSampleArray(int pool, size_t samples_per_row, uint32_t rows, JpegSampleArray* out);
  int AllocBlockArray(int pool, size_t blocks_per_row, uint32_t rows, JpegBlock*** out);
  int RequestVirtualSampleArray(int pool, bool pre_zero, size_t samples_per_row, uint32_t rows,
                                uint32_t max_access, JpegVirtualArray** out);
  int RequestVirtualBlockArray(int pool, bool pre_zero, size_t blocks_per_row, uint32_t rows,
                               uint32_t max_access, JpegVirtualArray** out);
  int RealizeVirtualArrays();
  // A block array's row as it stands, without defining it or failing: null
  // when it is not in memory, or was never written (*zero tells whether it
  // then reads as zeros). *width is the blocks in the row.
  const JpegBlock* PeekBlockRow(const JpegVirtualArray* v, uint32_t row, bool* zero, size_t* width) const;
  int AccessVirtualSampleArray(JpegVirtualArray* array, uint32_t first_row, uint32_t rows,
                               bool writable, JpegSampleArray* out);
  int AccessVirtualBlockArray(JpegVirtualArray* array, uint32_t first_row, uint32_t rows,
                              bool writable, JpegBlock*** out);
  int FreePool(int pool);
  // Frees every block of the record, the manager included.
  void SelfDestruct();

  // A zero-filled object of type T carved from a pool.
  template <class T>
  int New(int pool, T** out, size_t count = 1) {
    void* p = nullptr;
    if (count > kJpegMaxRequest / sizeof(T)) return Fail(pool);
    int r = AllocSmall(pool, sizeof(T) * count, &p);
    if (r < 0) return r;
    T* objects = static_cast<T*>(p);
    for (size_t i = 0; i < count; ++i) new (&objects[i]) T();
    *out = objects;
    return 0;
  }

  size_t total_allocated() const { return total_space_allocated_; }

 private:
  explicit JpegMemoryManager(JpegDecompress* d) : d_(d) {}
  int Fail(int pool);
  int CheckRequest(int pool, size_t size);
  int RequestVirtual(int pool, bool pre_zero, size_t width, uint32_t rows, uint32_t max_access,
                     bool blocks, JpegVirtualArray** out);
  int AccessVirtual(JpegVirtualArray* array, uint32_t first_row, uint32_t rows, bool writable,
                    bool blocks, void*** out);
  int AllocRows(int pool, size_t row_bytes, uint32_t rows, void*** out);

  JpegDecompress* d_;
  JpegPoolBlock* small_list_[kJpegNumPools] = {};
  JpegPoolBlock* large_list_[kJpegNumPools] = {};
  JpegVirtualArray* virt_sample_list_ = nullptr;
  JpegVirtualArray* virt_block_list_ = nullptr;
  size_t total_space_allocated_ = 0;
  uint32_t last_rows_per_chunk_ = 0;
};

// Raw blocks straight from the record's allocator, kept on its block list.
void* JpegRawAlloc(JpegDecompress* d, size_t size);
void JpegRawFree(JpegDecompress* d, void* p);
// Gives every block still on the record's list back to its allocator.
void JpegRawFreeAll(JpegDecompress* d);

// ---- source access --------------------------------------------------------

// A read position in the source that is written back only when a unit of work
// is complete, so that a suspending source sees the data from the last
// complete unit again.
struct JpegByteCursor {
  JpegDecompress* d;
  const uint8_t* next;
  size_t avail;

  explicit JpegByteCursor(JpegDecompress* dd)
      : d(dd), next(dd->source->next_byte), avail(dd->source->bytes_available) {}
  void Commit() {
    d->source->next_byte = next;
    d->source->bytes_available = avail;
  }
  // Makes at least one byte available; false when the source suspends.
  bool Fill();
  bool Byte(int* c) {
    if (avail == 0 && !Fill()) return false;
    --avail;
    *c = *next++;
    return true;
  }
  bool Word(int* v) {
    int hi, lo;
    if (!Byte(&hi) || !Byte(&lo)) return false;
    *v = (hi << 8) | lo;
    return true;
  }
};

// ---- marker reader --------------------------------------------------------

typedef int (*JpegMarkerHandler)(JpegDecompress* d);

class JpegMarkerReader {
 public:
  static int Create(JpegDecompress* d);
  void Reset();
  // 1 at a start of scan, 2 at the end of image, 0 when suspended.
  int ReadMarkers();
  // 1 when the restart marker was handled, 0 when suspended.
  int ReadRestartMarker();
  // Finds the next marker after skipping anything else; 1, 0 when suspended.
  int NextMarker();

  JpegMarkerHandler process_comment = nullptr;
  JpegMarkerHandler process_app[16] = {};
  uint8_t saw_soi = 0;
  uint8_t saw_sof = 0;
  int32_t next_restart_num = 0;
  uint32_t discarded_bytes = 0;

 private:
  explicit JpegMarkerReader(JpegDecompress* d) : d_(d) {}
  int FirstMarker();
  int GetSoi();
  int GetSof(bool progressive, bool arithmetic);
  int GetSos();
  int GetDht();
  int GetDac();
  int GetDqt();
  int GetDri();

  JpegDecompress* d_;
};

// ---- input controller -----------------------------------------------------

class JpegInputController {
 public:
  static int Create(JpegDecompress* d);
  // One step: markers between scans, scan data inside one. 0..4 or negative.
  int Consume();
  void Reset();
  int StartInputPass();
  void FinishInputPass();

  uint8_t has_multiple_scans = 0;
  uint8_t eoi_reached = 0;
  uint8_t inheaders = 1;

 private:
  explicit JpegInputController(JpegDecompress* d) : d_(d) {}
  int ConsumeMarkers();
  int InitialSetup();
  int PerScanSetup();
  int LatchQuantTables();

  JpegDecompress* d_;
  bool consume_data_ = false;
};

// ---- master control ---------------------------------------------------------

class JpegMasterControl {
 public:
  // Creates every decoding stage for the header read; state 202 only.
  static int Select(JpegDecompress* d);
  int PrepareOutputPass();
  void FinishOutputPass();

  uint8_t is_dummy_pass = 0;
  int32_t pass_number = 0;
  // Pixels of the buffered-image passes started before the end of the image.
  uint64_t early_pass_pixels = 0;
  // A failure met while such a pass took the rest of the input: the pass shows
  // the scans read before it, and finishing the pass reports it.
  int32_t input_failure = 0;
  // A single-scan image whose data ended, or a multi-scan image whose
  // blocks are all zero from some row on once its input ended: from this
  // iMCU row on every block is flat, so every output row from one iMCU row later (past the context
  // the upsampler reads) is one and the same row. The first such row is kept
  // and copied into the rest, so that a few bytes claiming a huge picture
  // cost a copy per row rather than a decode.
  static constexpr uint32_t kNoFlatRows = 0xFFFFFFFFu;
  uint32_t flat_from_imcu = kNoFlatRows;
  // Within the iMCU row before, the first MCU column from which every block
  // is flat (one MCU row to the iMCU row only), or kNoFlatRows. The rows
  // before the flat ones are then the same from some column on: only the
  // columns up to there are converted, and the last is copied into the rest
  // (JpegConvertedColumns).
  uint32_t flat_from_mcu_col = kNoFlatRows;
  JpegSampleRow flat_row = nullptr;
  bool flat_row_kept = false;
  uint8_t using_merged_upsample = 0;
  void* quantizer_1pass = nullptr;
  void* quantizer_2pass = nullptr;

 private:
  explicit JpegMasterControl(JpegDecompress* d) : d_(d) {}
  JpegDecompress* d_;
};

// The output columns that row `row` of the pass needs converted: all of
// them, or, in the rows before the flat rows, those up to and including the
// first column from which the row is flat (see JpegMasterControl).
uint32_t JpegConvertedColumns(const JpegDecompress* d, uint64_t row);

// ---- coefficient controller -------------------------------------------------

class JpegCoefController {
 public:
  static int Create(JpegDecompress* d, bool need_full_buffer);
  virtual void StartInputPass();
  // Multi-scan mode: decodes one iMCU row of the current scan into the arrays.
  virtual int ConsumeData() = 0;
  virtual void StartOutputPass() { d_->output_imcu_row = 0; }
  // One iMCU row of samples into out[component]: 3 row done, 4 scan (or image)
  // done, 0 suspended.
  virtual int DecompressData(JpegSampleArray* out) = 0;

  JpegVirtualArray* whole_image[kJpegMaxComponents] = {};
  bool has_whole_image = false;

 protected:
  explicit JpegCoefController(JpegDecompress* d) : d_(d) {}
  void StartImcuRow();

  JpegDecompress* d_;
  uint32_t mcu_ctr_ = 0;
  int32_t mcu_vert_offset_ = 0;
  int32_t mcu_rows_per_imcu_row_ = 0;
};

// ---- entropy decoder --------------------------------------------------------

class JpegEntropyDecoder {
 public:
  static int Create(JpegDecompress* d);
  virtual int StartPass() = 0;
  // Decodes one MCU into the given blocks: 1 done, 0 suspended (nothing of the
  // MCU is kept).
  virtual int DecodeMcu(JpegBlock** blocks) = 0;
  // Every later MCU of this scan stays flat (its data ran out for good).
  virtual bool RestOfScanIsFlat() const { return false; }

 protected:
  JpegEntropyDecoder() {}
};

// ---- sample stages ------------------------------------------------------------

typedef void (*JpegIdctRoutine)(const int32_t* multipliers, const JpegCoef* block,
                                JpegSampleArray out_rows, uint32_t out_col,
                                const uint8_t* range_limit);

class JpegInverseDct {
 public:
  static int Create(JpegDecompress* d);
  int StartPass();
  JpegIdctRoutine routine[kJpegMaxComponents] = {};
  int32_t built_method[kJpegMaxComponents] = {};

 private:
  explicit JpegInverseDct(JpegDecompress* d) : d_(d) {}
  JpegDecompress* d_;
};

// The accurate integer inverse DCT of one block.
void JpegIdctIslow(const int32_t* multipliers, const JpegCoef* block, JpegSampleArray out_rows,
                   uint32_t out_col, const uint8_t* range_limit);

class JpegUpsampler;
typedef void (*JpegUpsampleRoutine)(JpegUpsampler* up, const JpegComponent* comp,
                                    const JpegSampleRow* in, JpegSampleArray out);

class JpegUpsampler {
 public:
  static int Create(JpegDecompress* d);
  void StartPass();
  // Upsamples the current row group (per component, a list of its rows; with
  // context rows, entries -1 and v are valid too) and converts colour into
  // out, from *out_ctr up to out_avail. True when the row group is used up.
  bool Upsample(JpegSampleRow* const* group_rows, JpegSampleRow* out, uint32_t* out_ctr,
                uint32_t out_avail);

  uint8_t need_context_rows = 0;
  JpegSampleArray color_buf[kJpegMaxComponents] = {};
  JpegUpsampleRoutine methods[kJpegMaxComponents] = {};
  int32_t next_row_out = 0;
  uint32_t rows_to_go = 0;
  int32_t rowgroup_height[kJpegMaxComponents] = {};
  uint8_t h_expand[kJpegMaxComponents] = {};
  uint8_t v_expand[kJpegMaxComponents] = {};
  int32_t max_v = 1;
  uint32_t input_width_2 = 0;   // input samples of a 2:1 row
  // Output columns the current row group needs (JpegConvertedColumns).
  uint32_t columns = 0;
  int* column_sums = nullptr;   // scratch of the 2h2v smoothing
  JpegDecompress* decompress() const { return d_; }

 private:
  explicit JpegUpsampler(JpegDecompress* d) : d_(d) {}
  JpegDecompress* d_;
  JpegSampleRow* component_rows_[kJpegMaxComponents] = {};
};

class JpegColorConverter;
// Converts the first `width` columns (at most the converter's width).
typedef void (*JpegColorRoutine)(const JpegColorConverter* cc, const JpegSampleArray* in,
                                 uint32_t in_row, JpegSampleRow* out, uint32_t rows, uint32_t width);

class JpegColorConverter {
 public:
  static int Create(JpegDecompress* d);
  void StartPass() {}
  void Convert(const JpegSampleArray* in, uint32_t in_row, JpegSampleRow* out, uint32_t rows,
               uint32_t columns) const {
    convert(this, in, in_row, out, rows, columns < width ? columns : width);
  }

  JpegColorRoutine convert = nullptr;
  int32_t* cr_r = nullptr;
  int32_t* cb_b = nullptr;
  int32_t* cr_g = nullptr;
  int32_t* cb_g = nullptr;
  uint32_t width = 0;
  int32_t num_components = 0;
  const uint8_t* range_limit = nullptr;

 private:
  JpegColorConverter() {}
};

// ---- main controller and post-processor ----------------------------------------

enum JpegBufferMode : int { kJpegBufferPassThru = 0, kJpegBufferSaveData = 1 };

class JpegPostProcessor {
 public:
  static int Create(JpegDecompress* d);
  int StartPass(int mode);
  bool Process(JpegSampleRow* const* group_rows, JpegSampleRow* out, uint32_t* out_ctr,
               uint32_t out_avail) {
    return d_->upsample->Upsample(group_rows, out, out_ctr, out_avail);
  }

 private:
  explicit JpegPostProcessor(JpegDecompress* d) : d_(d) {}
  JpegDecompress* d_;
  uint32_t next_row_ = 0;
};

class JpegMainController {
 public:
  static int Create(JpegDecompress* d);
  int StartPass(int mode);
  // Produces up to out_avail rows into out from *out_ctr on; negative on
  // failure, else 0 (a count that did not grow means the source suspended).
  int ProcessData(JpegSampleRow* out, uint32_t* out_ctr, uint32_t out_avail);

 private:
  explicit JpegMainController(JpegDecompress* d) : d_(d) {}
  int ProcessSimple(JpegSampleRow* out, uint32_t* out_ctr, uint32_t out_avail);
  int ProcessContext(JpegSampleRow* out, uint32_t* out_ctr, uint32_t out_avail);
  void MakeDecodeLists(uint32_t imcu);
  void MakeGroupLists(uint32_t imcu, int group);

  JpegDecompress* d_;
  bool context_ = false;
  JpegSampleArray buffer_[kJpegMaxComponents] = {};   // the sample rows
  bool buffer_full_ = false;
  int32_t rowgroup_ctr_ = 0;
  int32_t context_state_ = 0;
  int32_t rowgroups_avail_ = 0;
  uint32_t imcu_row_ctr_ = 0;
  // Context mode: the rows an iMCU row is decoded into, and the rows of the
  // current row group with one row of context above and below.
  JpegSampleArray decode_list_[kJpegMaxComponents] = {};
  JpegSampleArray group_list_[kJpegMaxComponents] = {};
  JpegSampleRow* group_rows_[kJpegMaxComponents] = {};
};

#endif  // PLAYER_MEDIA_JPEG_INTERNAL_H_

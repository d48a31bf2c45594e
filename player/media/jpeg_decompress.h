// The system's JPEG decoder: baseline, extended sequential and progressive
// Huffman-coded images with 8-bit samples, read through a caller-supplied
// source and written as rows of grey, RGB or CMYK samples.
//
// Every operation reports failure by its result: a negative status whose
// positive value, with up to four parameters, is also left in the caller's
// error record. Nothing jumps out of the caller. All memory comes from the
// Allocator named in the record and stays on the record's block list, so
// JpegDestroyDecompress frees everything, even in the middle of an image.
//
// Calling order: JpegCreateDecompress; install a source; JpegReadHeader;
// optionally change the output colour space or set buffered-image mode;
// JpegStartDecompress; JpegReadScanlines until every row is read;
// JpegFinishDecompress; JpegDestroyDecompress (or JpegAbortDecompress to keep
// the record and its tables for another image).
#ifndef PLAYER_MEDIA_JPEG_DECOMPRESS_H_
#define PLAYER_MEDIA_JPEG_DECOMPRESS_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

// Colour-space codes, for both the JPEG and the output colour space.
enum JpegColorSpace : int32_t {
  kJpegColorUnknown = 0,
  kJpegColorGray = 1,
  kJpegColorRgb = 2,
  kJpegColorYCbCr = 3,
  kJpegColorCmyk = 4,
  kJpegColorYcck = 5,
};

// Results of the input-consuming operations.
enum JpegInputStatus : int32_t {
  kJpegSuspended = 0,
  kJpegReachedSos = 1,
  kJpegReachedEoi = 2,
  kJpegRowCompleted = 3,
  kJpegScanCompleted = 4,
};

// Results of header reading.
enum JpegHeaderStatus : int32_t {
  kJpegHeaderSuspended = 0,
  kJpegHeaderOk = 1,
  kJpegHeaderTablesOnly = 2,
};

// Global states of a decompression record.
enum JpegGlobalState : int32_t {
  kJpegStateDestroyed = 0,
  kJpegStateCompressStart = 100,
  kJpegStateStart = 200,
  kJpegStateInHeader = 201,
  kJpegStateReady = 202,
  kJpegStateLoading = 203,
  kJpegStatePreparing = 204,
  kJpegStateScanning = 205,
  kJpegStateRawOk = 206,
  kJpegStateBufferedImage = 207,
  kJpegStateBufferedFinish = 208,
  kJpegStateReserved = 209,
  kJpegStateStopping = 210,
};

// Failure codes (returned negated) and warning codes (stored, decoding goes
// on). The error record keeps the positive value.
enum JpegMessageCode : int32_t {
  kJpegErrArithNotBuilt = 1,
  kJpegErrBadBufferMode = 4,
  kJpegErrBadComponentId = 5,
  kJpegErrBadDctSize = 6,
  kJpegErrBadInColorSpace = 8,
  kJpegErrBadLength = 9,
  kJpegErrBadMcuSize = 10,
  kJpegErrBadPool = 11,
  kJpegErrBadPrecision = 12,
  kJpegErrBadProgression = 13,
  kJpegErrBadSampling = 15,
  kJpegErrBadState = 17,
  kJpegErrBadVirtualAccess = 18,
  kJpegErrCositedNotBuilt = 21,
  kJpegErrComponentCount = 22,
  kJpegErrConversionNotBuilt = 23,
  kJpegErrDacIndex = 24,
  kJpegErrDacValue = 25,
  kJpegErrDhtCounts = 26,
  kJpegErrDhtIndex = 27,
  kJpegErrDqtIndex = 28,
  kJpegErrEmptyImage = 29,
  kJpegErrEoiExpected = 32,
  kJpegErrFractSampleNotBuilt = 35,
  kJpegErrImageTooBig = 38,
  kJpegErrNotCompiled = 43,
  kJpegErrNotBuilt44 = 44,
  kJpegErrNotBuilt = 45,
  kJpegErrNoBackingStore = 46,
  kJpegErrNoHuffTable = 47,
  kJpegErrNoImage = 48,
  kJpegErrNoQuantTable = 49,
  kJpegErrNoSoi = 50,
  kJpegErrOutOfMemory = 51,
  kJpegErrSofDuplicate = 55,
  kJpegErrSofNoSos = 56,
  kJpegErrSofUnsupported = 57,
  kJpegErrSosNoSof = 59,
  kJpegErrTooLittleData = 64,
  kJpegErrUnknownMarker = 65,
  kJpegErrVirtualBug = 66,
  kJpegErrWidthOverflow = 67,

  kJpegWarnAdobeTransform = 108,
  kJpegWarnBogusProgression = 109,
  kJpegWarnExtraneousData = 110,
  kJpegWarnHitMarker = 111,
  kJpegWarnHuffBadCode = 112,
  kJpegWarnJfifMajor = 113,
  kJpegWarnJpegEof = 114,
  kJpegWarnMustResync = 115,
  kJpegWarnNotSequential = 116,
  kJpegWarnTooMuchData = 117,

  kJpegTraceAdobe = 73,
  kJpegTraceApp0 = 74,
  kJpegTraceApp14 = 75,
  kJpegTraceDac = 76,
  kJpegTraceDht = 77,
  kJpegTraceDqt = 78,
  kJpegTraceDri = 79,
  kJpegTraceEoi = 82,
  kJpegTraceHuffBits = 83,
  kJpegTraceJfif = 84,
  kJpegTraceJfifBadThumbnail = 85,
  kJpegTraceJfifMinor = 86,
  kJpegTraceJfifThumbnail = 87,
  kJpegTraceMiscMarker = 88,
  kJpegTraceParmlessMarker = 89,
  kJpegTraceQuantVals = 90,
  kJpegTraceResyncAction = 94,
  kJpegTraceRst = 95,
  kJpegTraceSof = 97,
  kJpegTraceSofComponent = 98,
  kJpegTraceSoi = 99,
  kJpegTraceSos = 100,
  kJpegTraceSosComponent = 101,
  kJpegTraceSosParams = 102,
  kJpegTraceUnknownIds = 105,
};

// Limits the decoder enforces.
constexpr int kJpegMaxComponents = 10;
constexpr int kJpegMaxBlocksInMcu = 10;
constexpr int kJpegMaxScanComponents = 4;
constexpr uint32_t kJpegMaxDimension = 65500;
constexpr int kJpegNumTables = 4;
constexpr int kJpegDctSize = 8;
constexpr int kJpegDctSize2 = 64;
// Buffered-image mode: output passes shown before the end of the image convert
// at most this many pixels together; a pass that would go beyond takes the
// rest of the input first and shows the whole image. A file's scan count thus
// never multiplies the conversion work of a large picture.
constexpr uint64_t kJpegEarlyPassPixels = uint64_t{1} << 20;

typedef int16_t JpegCoef;
typedef JpegCoef JpegBlock[kJpegDctSize2];
typedef uint8_t* JpegSampleRow;
typedef JpegSampleRow* JpegSampleArray;

struct JpegDecompress;
class JpegMemoryManager;
class JpegMasterControl;
class JpegMainController;
class JpegCoefController;
class JpegPostProcessor;
class JpegInputController;
class JpegMarkerReader;
class JpegEntropyDecoder;
class JpegInverseDct;
class JpegUpsampler;
class JpegColorConverter;
class JpegColorQuantizer;

// Quantisation table: 64 values in the order the DQT segment sends them.
struct JpegQuantTable {
  uint16_t values[kJpegDctSize2];
  uint8_t sent;
};

// Huffman table: counts[k] codes of length k (counts[0] unused), then symbols.
struct JpegHuffTable {
  uint8_t counts[17];
  uint8_t symbols[256];
  uint8_t sent;
};

struct JpegComponent {
  int32_t id;               // identifier byte of the frame header
  int32_t index;            // position in the frame
  int32_t h_samp;           // horizontal sampling factor, 1..4
  int32_t v_samp;           // vertical sampling factor, 1..4
  int32_t quant_table;      // quantisation table number
  int32_t dc_table;         // Huffman table numbers of the current scan
  int32_t ac_table;
  uint32_t width_in_blocks;
  uint32_t height_in_blocks;
  int32_t dct_size;         // always 8
  uint32_t sample_width;    // the component's size in samples, rounded up
  uint32_t sample_height;
  uint8_t needed;           // cleared for chroma when the output is grey
  int32_t mcu_width;        // MCU size in blocks in the current scan
  int32_t mcu_height;
  int32_t mcu_blocks;
  int32_t mcu_sample_width;
  int32_t last_col_width;
  int32_t last_row_height;
  JpegQuantTable* quant;    // private copy made at the first scan that uses it
  int32_t* dct_multipliers; // dequantising multipliers in natural order
};

// The caller's source of compressed bytes. A source may append fields of its
// own after these.
struct JpegSource {
  const uint8_t* next_byte;
  size_t bytes_available;
  void (*init)(JpegDecompress* d);
  // Sets next_byte and bytes_available to new data and returns nonzero, or
  // returns 0 to suspend.
  int (*fill)(JpegDecompress* d);
  void (*skip)(JpegDecompress* d, long count);
  // Called when entropy data end at an unexpected marker.
  int (*resync)(JpegDecompress* d, int expected);
  void (*term)(JpegDecompress* d);
};

// The caller's error record. The decoder calls only emit_message (level -1
// for warnings, 1 and up for traces) and reset, and writes only msg_code and
// msg_params.
struct JpegErrorManager {
  void (*error_exit)(JpegDecompress* d);
  void (*emit_message)(JpegDecompress* d, int level);
  void (*output_message)(JpegDecompress* d);
  void (*format_message)(JpegDecompress* d, char* buffer);
  void (*reset)(JpegDecompress* d);
  int32_t msg_code;
  union {
    int32_t i[8];
    char s[80];
  } msg_params;
  int32_t trace_level;
  long num_warnings;
  const char* const* message_table;
  int32_t last_message;
  const char* const* addon_message_table;
  int32_t first_addon_message;
  int32_t last_addon_message;
};

struct JpegProgress {
  void (*progress)(JpegDecompress* d);
  long pass_counter;
  long pass_limit;
  int32_t completed_passes;
  int32_t total_passes;
};

// Head and tail of the list of every block drawn from the allocator.
struct JpegBlockList {
  void* first;
  void* last;
};

struct JpegDecompress {
  JpegErrorManager* error;                // caller
  JpegMemoryManager* memory;
  JpegProgress* progress;
  uint8_t is_decompressor;
  JpegBlockList blocks;
  int32_t global_state;
  Allocator* allocator;                   // caller; kept across creation
  JpegSource* source;

  uint32_t image_width;
  uint32_t image_height;
  int32_t num_components;
  int32_t jpeg_color_space;
  int32_t out_color_space;
  uint32_t scale_num;
  uint32_t scale_denom;
  uint8_t buffered_image;
  uint8_t raw_data_out;
  int32_t dct_method;
  uint8_t do_fancy_upsampling;
  uint8_t do_block_smoothing;
  uint8_t quantize_colors;
  int32_t dither_mode;
  uint8_t two_pass_quantize;
  int32_t desired_number_of_colors;
  uint8_t enable_1pass_quant;
  uint8_t enable_external_quant;
  uint8_t enable_2pass_quant;

  uint32_t output_width;
  uint32_t output_height;
  int32_t out_color_components;
  int32_t output_components;
  int32_t rec_outbuf_height;
  int32_t actual_number_of_colors;
  JpegSampleArray colormap;

  uint32_t output_scanline;
  int32_t input_scan_number;
  uint32_t input_imcu_row;
  int32_t output_scan_number;
  uint32_t output_imcu_row;
  int32_t (*coef_bits)[kJpegDctSize2];

  JpegQuantTable* quant_tables[kJpegNumTables];
  JpegHuffTable* dc_huff_tables[kJpegNumTables];
  JpegHuffTable* ac_huff_tables[kJpegNumTables];

  int32_t data_precision;
  JpegComponent* components;
  uint8_t progressive_mode;
  uint8_t arith_code;
  uint8_t arith_dc_lower[16];
  uint8_t arith_dc_upper[16];
  uint8_t arith_ac_threshold[16];
  uint32_t restart_interval;

  uint8_t saw_jfif_marker;
  uint8_t density_unit;
  uint16_t x_density;
  uint16_t y_density;
  uint8_t saw_app14_marker;
  uint8_t app14_transform;
  uint8_t cosited_sampling;

  int32_t max_h_samp;
  int32_t max_v_samp;
  int32_t min_dct_size;
  uint32_t total_imcu_rows;
  const uint8_t* sample_range_limit;      // clamping pointer, 256 entries in

  int32_t comps_in_scan;
  JpegComponent* scan_components[kJpegMaxScanComponents];
  uint32_t mcus_per_row;
  uint32_t mcu_rows_in_scan;
  int32_t blocks_in_mcu;
  int32_t mcu_membership[kJpegMaxBlocksInMcu];
  int32_t Ss, Se, Ah, Al;
  int32_t unread_marker;

  JpegMasterControl* master;
  JpegMainController* main;
  JpegCoefController* coef;
  JpegPostProcessor* post;
  JpegInputController* inputctl;
  JpegMarkerReader* marker;
  JpegEntropyDecoder* entropy;
  JpegInverseDct* idct;
  JpegUpsampler* upsample;
  JpegColorConverter* cconvert;
  JpegColorQuantizer* cquantize;          // colour quantisation is not built in

  // Scratch of the Huffman table derivation, kept off the stack.
  uint8_t huff_size_scratch[257];
  uint32_t huff_code_scratch[257];
};

// Operations. All take the record first and return 0 or a positive status on
// success, or a negative failure code (also left in the error record).
int JpegCreateDecompress(JpegDecompress* d);
int JpegReadHeader(JpegDecompress* d, int require_image);
int JpegStartDecompress(JpegDecompress* d);
int JpegReadScanlines(uint32_t* rows_read, JpegDecompress* d, JpegSampleRow* rows,
                      uint32_t max_rows);
// A single-scan image whose data ran out (or a multi-scan one whose blocks
// are all zero from some row on) makes one and the same row from some row on; the first of them, once read, is kept and copied into the rest.
// The first such row, or UINT32_MAX while there is none (yet).
uint32_t JpegFlatRowsFrom(const JpegDecompress* d);
// At or past that row: ends the pass at the last row without writing the
// rest, which the caller copies from a row it has. True when it did.
bool JpegSkipFlatRows(JpegDecompress* d);
// In the rows before those: the column from which each of the rows
// [first, first + count) holds one and the same pixel, or output_width.
uint32_t JpegFlatColumnsFrom(const JpegDecompress* d, uint32_t first, uint32_t count);
int JpegFinishDecompress(JpegDecompress* d);
int JpegConsumeInput(JpegDecompress* d);
int JpegInputComplete(JpegDecompress* d);
int JpegStartOutput(JpegDecompress* d, int scan_number);
int JpegFinishOutput(JpegDecompress* d);
int JpegAbortDecompress(JpegDecompress* d);
int JpegDestroyDecompress(JpegDecompress* d);
int JpegCalcOutputDimensions(JpegDecompress* d);
void JpegNewColormap(JpegDecompress* d);

// The restart-marker resynchronisation that sources install as their resync.
int JpegResyncToRestart(JpegDecompress* d, int expected);
// A source's skip through its own fill: whole buffers are dropped and
// refilled until the count lies inside the data.
void JpegSkipThroughFill(JpegDecompress* d, long count);

#endif  // PLAYER_MEDIA_JPEG_DECOMPRESS_H_

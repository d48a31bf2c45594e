// The marker reader: finds the start of image, reads tables, frame and scan
// headers into the record, skips segments it does not use, and checks restart
// markers inside entropy-coded data.
//
// Every handler reads through a JpegByteCursor and writes the position back
// only when its whole segment is consumed, so a source that suspends sees the
// segment again from its start on the next call.
#include <cstring>

#include "player/media/jpeg_internal.h"

namespace {

// These are the second bytes of two-byte markers, the form in which unread_marker holds them. The
// RST and APP codes each run without gaps, which ReadMarkers needs for its range tests and for
// indexing process_app.
enum : int {
  kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kSof3 = 0xC3, kDht = 0xC4, kSof5 = 0xC5,
  kSof6 = 0xC6, kSof7 = 0xC7, kJpg = 0xC8, kSof9 = 0xC9, kSof10 = 0xCA, kSof11 = 0xCB,
  kDac = 0xCC, kSof13 = 0xCD, kSof14 = 0xCE, kSof15 = 0xCF, kRst0 = 0xD0, kRst7 = 0xD7,
  kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDnl = 0xDC, kDri = 0xDD,
  kApp0 = 0xE0, kApp14 = 0xEE, kApp15 = 0xEF, kCom = 0xFE, kTem = 0x01,
};

// Skips the rest of a segment through the source, after the cursor is
// written back.
void SkipBytes(JpegDecompress* d, JpegByteCursor* cur, long count) {
  // The source skips from its own position, so the bytes already read through the cursor have to
  // be given up first. After this the segment can't be read again from its start.
  cur->Commit();
  // A segment length of 2 or less leaves nothing to skip, and the count may even be negative here.
  if (count <= 0) return;
  if (d->source->skip) {
    d->source->skip(d, count);
    return;
  }
  // A source without a skip operation: read the bytes through the buffer.
  JpegByteCursor c(d);
  int b;
  while (count-- > 0 && c.Byte(&b)) c.Commit();
}

// COM, DNL and the APPn segments the decoder does not use.
int SkipVariable(JpegDecompress* d) {
  JpegByteCursor cur(d);
  int length;
  if (!cur.Word(&length)) return 0;
  JpegTrace(d, 1, kJpegTraceMiscMarker, d->unread_marker, length);
  // The length counts its own two bytes: a length of 16 leaves 14 bytes to skip.
  SkipBytes(d, &cur, length - 2);
  return 1;
}

// APP0: the JFIF header with the pixel density.
int GetApp0(JpegDecompress* d) {
  JpegByteCursor cur(d);
  int length;
  if (!cur.Word(&length)) return 0;
  long datalen = length - 2;
  long used = 0;
  // The fixed part is 14 bytes: five of identifier, two of version, one of density unit, four of
  // density and two of thumbnail size. A shorter segment is only traced and skipped.
  if (datalen >= 14) {
    int b[14];
    for (int i = 0; i < 14; ++i) {
      // Nothing has been committed or stored yet, so a suspension here leaves both the source
      // position and the record as they were.
      if (!cur.Byte(&b[i])) return 0;
    }
    used = 14;
    if (b[0] == 'J' && b[1] == 'F' && b[2] == 'I' && b[3] == 'F' && b[4] == 0) {
      int major = b[5], minor = b[6];
      if (major != 1) {
        JpegWarn(d, kJpegWarnJfifMajor, major, minor);
      } else if (minor > 2) {
        JpegTrace(d, 1, kJpegTraceJfifMinor, major, minor);
      }
      d->saw_jfif_marker = 1;
      d->density_unit = static_cast<uint8_t>(b[7]);
      // Densities are stored high byte first: bytes 0x01 and 0x2C give 300.
      d->x_density = static_cast<uint16_t>((b[8] << 8) | b[9]);
      d->y_density = static_cast<uint16_t>((b[10] << 8) | b[11]);
      JpegTrace(d, 1, kJpegTraceJfif, d->x_density, d->y_density, d->density_unit);
      int tw = b[12], th = b[13];
      if (tw | th) JpegTrace(d, 1, kJpegTraceJfifThumbnail, tw, th);
      // A thumbnail takes three bytes per pixel. A segment of length 16 has datalen 14, which fits
      // a 0 by 0 thumbnail exactly. A mismatch is only traced, since the skip below goes by the
      // segment length and not by the thumbnail size.
      if (static_cast<long>(tw) * th * 3 != datalen - 14) {
        JpegTrace(d, 1, kJpegTraceJfifBadThumbnail, static_cast<int>(datalen - 14));
      }
    } else {
      JpegTrace(d, 1, kJpegTraceApp0, length);
    }
  } else {
    JpegTrace(d, 1, kJpegTraceApp0, length);
  }
  SkipBytes(d, &cur, datalen - used);
  return 1;
}

// APP14: the colour-transform marker.
int GetApp14(JpegDecompress* d) {
  JpegByteCursor cur(d);
  int length;
  if (!cur.Word(&length)) return 0;
  long datalen = length - 2;
  long used = 0;
  // Five bytes of identifier, three 16-bit words and the transform byte make up the 12 bytes
  // needed.
  if (datalen >= 12) {
    int b[12];
    for (int i = 0; i < 12; ++i) {
      if (!cur.Byte(&b[i])) return 0;
    }
    used = 12;
    if (b[0] == 'T' && b[1] == 'e' && b[2] == 'v' && b[3] == 'r' && b[4] == 'o') {
      int version = (b[5] << 8) | b[6];
      int flags0 = (b[7] << 8) | b[8];
      int flags1 = (b[9] << 8) | b[10];
      int transform = b[11];
      JpegTrace(d, 1, kJpegTraceAdobe, version, flags0, flags1, transform);
      // Set only when the identifier matches; GetSoi clears it again, so the transform applies to
      // one image.
      d->saw_app14_marker = 1;
      d->app14_transform = static_cast<uint8_t>(transform);
    } else {
      JpegTrace(d, 1, kJpegTraceApp14, length);
    }
  } else {
    JpegTrace(d, 1, kJpegTraceApp14, length);
  }
  SkipBytes(d, &cur, datalen - used);
  return 1;
}

}  // namespace

bool JpegByteCursor::Fill() {
  // The source sees the position of the last complete unit; it either
  // replaces the buffer with new data or suspends.
  JpegSource* src = d->source;
  // A source without a fill operation counts as suspended as soon as its buffer runs out.
  if (!src->fill || !src->fill(d)) return false;
  // A fill that reports success but supplies no bytes is also taken as a suspension, so the cursor
  // isn't loaded with an empty buffer.
  if (!src->next_byte || src->bytes_available == 0) return false;
  // The cursor works on its own copy of the position, which has to be reloaded because the old
  // pointer may refer to a replaced buffer.
  next = src->next_byte;
  avail = src->bytes_available;
  return true;
}

int JpegMarkerReader::Create(JpegDecompress* d) {
  void* p = nullptr;
  // The permanent pool keeps the reader alive when the image pool is freed, so one reader serves
  // several images.
  int r = d->memory->AllocSmall(kJpegPoolPermanent, sizeof(JpegMarkerReader), &p);
  if (r < 0) return r;
  JpegMarkerReader* m = new (p) JpegMarkerReader(d);
  m->process_comment = SkipVariable;
  // Every slot gets the skipping handler first, so ReadMarkers can call any of them without a null
  // test. The two special handlers must be set after this loop or it would overwrite them.
  for (int i = 0; i < 16; ++i) m->process_app[i] = SkipVariable;
  m->process_app[0] = GetApp0;
  m->process_app[14] = GetApp14;
  d->marker = m;
  m->Reset();
  return 0;
}

void JpegMarkerReader::Reset() {
  // The array is only forgotten, not freed, because its memory belongs to the image pool. The null
  // also matters to GetSof, which allocates a new array only when it finds none.
  d_->components = nullptr;
  d_->input_scan_number = 0;
  d_->unread_marker = 0;
  saw_soi = 0;
  saw_sof = 0;
  discarded_bytes = 0;
}

int JpegMarkerReader::FirstMarker() {
  JpegByteCursor cur(d_);
  int c1, c2;
  if (!cur.Byte(&c1) || !cur.Byte(&c2)) return 0;
  // A leading end-of-image marker (some movies' JPEG data start so) reads as
  // a stream of tables only; the image follows on the next header read.
  if (!((c1 == 0xFF && c2 == kSoi) || c2 == kEoi)) {
    return JpegFail(d_, kJpegErrNoSoi, c1, c2);
  }
  // ReadMarkers dispatches the stored marker next. After an end-of-image marker saw_soi is still
  // 0, so the following call comes through here again.
  d_->unread_marker = c2;
  cur.Commit();
  return 1;
}

// Searches for the next FF followed by a byte that is neither FF nor 00. In 12 34 FF FF D9 it
// discards two bytes, passes over the fill FF and stores D9.
int JpegMarkerReader::NextMarker() {
  int c;
  for (;;) {
    JpegByteCursor cur(d_);
    if (!cur.Byte(&c)) return 0;
    while (c != 0xFF) {
      ++discarded_bytes;
      // Each discarded byte is committed as soon as it is counted, so a suspension can't make the
      // next call count it twice.
      cur.Commit();
      if (!cur.Byte(&c)) return 0;
    }
    // Repeated FF bytes are legal fill before a marker and aren't counted. They stay uncommitted
    // until the code byte arrives, so a suspension resumes at an FF and not behind it.
    do {
      if (!cur.Byte(&c)) return 0;
    } while (c == 0xFF);
    if (c != 0) {
      cur.Commit();
      break;
    }
    // FF 00 is stuffed data, not a marker.
    discarded_bytes += 2;
    cur.Commit();
  }
  // The count is a member and so adds up across suspensions; one warning then covers the whole run
  // of discarded bytes.
  if (discarded_bytes != 0) {
    JpegWarn(d_, kJpegWarnExtraneousData, static_cast<int>(discarded_bytes), c);
    discarded_bytes = 0;
  }
  d_->unread_marker = c;
  return 1;
}

int JpegMarkerReader::GetSoi() {
  JpegTrace(d_, 1, kJpegTraceSoi);
  // These are the JPEG standard's default conditioning values, in force until a DAC segment
  // replaces them. Huffman and quantisation tables are deliberately absent from this reset: they
  // persist, so a tables-only stream can supply the image after it.
  for (int i = 0; i < 16; ++i) {
    d_->arith_dc_lower[i] = 0;
    d_->arith_dc_upper[i] = 1;
    d_->arith_ac_threshold[i] = 5;
  }
  d_->restart_interval = 0;
  d_->jpeg_color_space = kJpegColorUnknown;
  d_->cosited_sampling = 0;
  d_->saw_jfif_marker = 0;
  d_->density_unit = 0;
  d_->x_density = 1;
  d_->y_density = 1;
  d_->saw_app14_marker = 0;
  d_->app14_transform = 0;
  saw_soi = 1;
  return 1;
}

int JpegMarkerReader::GetSof(bool progressive, bool arithmetic) {
  JpegByteCursor cur(d_);
  int length, precision, height, width, count;
  if (!cur.Word(&length) || !cur.Byte(&precision) || !cur.Word(&height) || !cur.Word(&width) ||
      !cur.Byte(&count)) {
    return 0;
  }
  JpegTrace(d_, 1, kJpegTraceSof, d_->unread_marker, width, height, count);
  if (saw_sof) return JpegFail(d_, kJpegErrSofDuplicate);
  // The standard lets a height of 0 be supplied later by a DNL segment, but ReadMarkers skips DNL,
  // so such a frame is refused here.
  if (width == 0 || height == 0 || count == 0) return JpegFail(d_, kJpegErrEmptyImage);
  // Eight bytes cover the length, precision, height, width and count, and each component adds
  // three: three components need a length of 17.
  if (length != 8 + 3 * count) return JpegFail(d_, kJpegErrBadLength);
  d_->progressive_mode = progressive ? 1 : 0;
  d_->arith_code = arithmetic ? 1 : 0;
  d_->data_precision = precision;
  d_->image_height = static_cast<uint32_t>(height);
  d_->image_width = static_cast<uint32_t>(width);
  // If the component loop below suspends, the whole segment is read again; this test makes that
  // second reading reuse the array.
  if (!d_->components) {
    int r = d_->memory->New(kJpegPoolImage, &d_->components, static_cast<size_t>(count));
    if (r < 0) return r;
  }
  // Only now does the record name this many components.
  d_->num_components = count;
  for (int i = 0; i < count; ++i) {
    JpegComponent* comp = &d_->components[i];
    int id, sampling, quant;
    if (!cur.Byte(&id) || !cur.Byte(&sampling) || !cur.Byte(&quant)) return 0;
    comp->index = i;
    comp->id = id;
    // The high nibble is the horizontal factor and the low one the vertical: 0x21 means 2 by 1.
    comp->h_samp = sampling >> 4;
    comp->v_samp = sampling & 15;
    comp->quant_table = quant;
    JpegTrace(d_, 1, kJpegTraceSofComponent, id, comp->h_samp, comp->v_samp, quant);
  }
  // Set only after the last component. Setting it earlier would make a segment read again after a
  // suspension fail as a duplicate.
  saw_sof = 1;
  cur.Commit();
  return 1;
}

int JpegMarkerReader::GetSos() {
  if (!saw_sof) return JpegFail(d_, kJpegErrSosNoSof);
  JpegByteCursor cur(d_);
  int length, n;
  if (!cur.Word(&length) || !cur.Byte(&n)) return 0;
  // Two bytes per component plus six for the length, the count and the three closing parameters: a
  // scan of three components has length 12.
  if (n == 0 || n > kJpegMaxScanComponents || length != 2 * n + 6) {
    return JpegFail(d_, kJpegErrBadLength);
  }
  JpegTrace(d_, 1, kJpegTraceSos, n);
  // The selection is gathered in locals, so a suspension leaves the previous scan's description
  // intact and the scan number is raised only once.
  JpegComponent* scan[kJpegMaxScanComponents] = {};
  int tables[kJpegMaxScanComponents] = {};
  for (int i = 0; i < n; ++i) {
    int id, t;
    if (!cur.Byte(&id) || !cur.Byte(&t)) return 0;
    JpegComponent* found = nullptr;
    // Scans name components by id, not by position. If two share an id, the first one is taken.
    for (int ci = 0; ci < d_->num_components; ++ci) {
      if (d_->components[ci].id == id) {
        found = &d_->components[ci];
        break;
      }
    }
    if (!found) return JpegFail(d_, kJpegErrBadComponentId, id);
    scan[i] = found;
    tables[i] = t;
    JpegTrace(d_, 1, kJpegTraceSosComponent, id, t >> 4, t & 15);
  }
  int ss, se, a;
  if (!cur.Byte(&ss) || !cur.Byte(&se) || !cur.Byte(&a)) return 0;
  d_->comps_in_scan = n;
  // Slots past the scan's own components become null, because the local array starts out cleared.
  for (int i = 0; i < kJpegMaxScanComponents; ++i) d_->scan_components[i] = scan[i];
  for (int i = 0; i < n; ++i) {
    scan[i]->dc_table = tables[i] >> 4;
    scan[i]->ac_table = tables[i] & 15;
  }
  d_->Ss = ss;
  d_->Se = se;
  d_->Ah = a >> 4;
  d_->Al = a & 15;
  JpegTrace(d_, 1, kJpegTraceSosParams, ss, se, d_->Ah, d_->Al);
  // Restart numbering begins again at RST0 in every scan.
  next_restart_num = 0;
  ++d_->input_scan_number;
  cur.Commit();
  return 1;
}

int JpegMarkerReader::GetDht() {
  JpegByteCursor cur(d_);
  int length;
  if (!cur.Word(&length)) return 0;
  long remaining = length - 2;
  // One segment may carry several tables. If a later one suspends, the earlier ones are already
  // stored, and the next call simply stores the same contents again.
  while (remaining > 0) {
    int index;
    if (!cur.Byte(&index)) return 0;
    JpegTrace(d_, 1, kJpegTraceDht, index);
    uint8_t counts[17];
    // counts[i] is the number of codes of i bits, so entry 0 has no meaning.
    counts[0] = 0;
    int total = 0;
    for (int i = 1; i <= 16; ++i) {
      int c;
      if (!cur.Byte(&c)) return 0;
      counts[i] = static_cast<uint8_t>(c);
      total += c;
    }
    JpegTrace(d_, 2, kJpegTraceHuffBits, counts[1], counts[2], counts[3], counts[4]);
    JpegTrace(d_, 2, kJpegTraceHuffBits, counts[9], counts[10], counts[11], counts[12]);
    remaining -= 17;
    // The index byte and 16 counts took 17 bytes. A length of 31 leaves 29 and then 12, so at most
    // 12 symbols may follow. The limit of 256 also keeps the loop below inside the symbols array.
    if (total > 256 || total > remaining) return JpegFail(d_, kJpegErrDhtCounts);
    uint8_t symbols[256];
    for (int i = 0; i < total; ++i) {
      int s;
      if (!cur.Byte(&s)) return 0;
      symbols[i] = static_cast<uint8_t>(s);
    }
    remaining -= total;
    // Bit 0x10 selects the AC tables: 0x11 is AC table 1 and 0x01 is DC table 1. Any higher bit
    // stays in the number and has to pass the range test.
    bool ac = (index & 0x10) != 0;
    int number = ac ? index - 0x10 : index;
    if (number < 0 || number >= kJpegNumTables) return JpegFail(d_, kJpegErrDhtIndex, number);
    JpegHuffTable** slot = ac ? &d_->ac_huff_tables[number] : &d_->dc_huff_tables[number];
    // A slot is allocated once from the permanent pool and overwritten by later definitions.
    if (!*slot) {
      int r = d_->memory->New(kJpegPoolPermanent, slot);
      if (r < 0) return r;
    }
    memcpy((*slot)->counts, counts, sizeof(counts));
    // Clears the tail so that a shorter table doesn't keep symbols of the one it replaces.
    memset((*slot)->symbols, 0, sizeof((*slot)->symbols));
    memcpy((*slot)->symbols, symbols, static_cast<size_t>(total));
    (*slot)->sent = 0;
  }
  cur.Commit();
  return 1;
}

int JpegMarkerReader::GetDac() {
  JpegByteCursor cur(d_);
  int length;
  if (!cur.Word(&length)) return 0;
  long remaining = length - 2;
  while (remaining > 0) {
    int index, value;
    if (!cur.Byte(&index) || !cur.Byte(&value)) return 0;
    remaining -= 2;
    JpegTrace(d_, 1, kJpegTraceDac, index, value);
    if (index > 31) return JpegFail(d_, kJpegErrDacIndex, index);
    // Indices 0 to 15 set DC bounds and 16 to 31 set AC thresholds. A DC value of 0x10 splits into
    // lower 0 and upper 1, the same pair GetSoi installs.
    if (index >= 16) {
      d_->arith_ac_threshold[index - 16] = static_cast<uint8_t>(value);
    } else {
      int lower = value & 15, upper = value >> 4;
      if (lower > upper) return JpegFail(d_, kJpegErrDacValue, value);
      d_->arith_dc_lower[index] = static_cast<uint8_t>(lower);
      d_->arith_dc_upper[index] = static_cast<uint8_t>(upper);
    }
  }
  cur.Commit();
  return 1;
}

int JpegMarkerReader::GetDqt() {
  JpegByteCursor cur(d_);
  int length;
  if (!cur.Word(&length)) return 0;
  long remaining = length - 2;
  while (remaining > 0) {
    int n;
    if (!cur.Byte(&n)) return 0;
    int precision = n >> 4, number = n & 15;
    JpegTrace(d_, 1, kJpegTraceDqt, number, precision);
    if (number >= kJpegNumTables) return JpegFail(d_, kJpegErrDqtIndex, number);
    JpegQuantTable** slot = &d_->quant_tables[number];
    if (!*slot) {
      int r = d_->memory->New(kJpegPoolPermanent, slot);
      if (r < 0) return r;
    }
    // Values are gathered here first, so a suspension halfway through can't leave the stored table
    // part old and part new.
    uint16_t values[kJpegDctSize2];
    for (int i = 0; i < kJpegDctSize2; ++i) {
      int v;
      // A nonzero precision nibble means 16-bit entries. They are kept in the order they arrive,
      // with no reordering here.
      if (precision ? !cur.Word(&v) : !cur.Byte(&v)) return 0;
      values[i] = static_cast<uint16_t>(v);
    }
    for (int i = 0; i < kJpegDctSize2; i += 8) {
      JpegTrace(d_, 2, kJpegTraceQuantVals, values[i], values[i + 1], values[i + 2], values[i + 3]);
    }
    memcpy((*slot)->values, values, sizeof(values));
    (*slot)->sent = 0;
    // The index byte plus 64 entries makes 65 bytes, or 129 with 16-bit entries. A length of 132
    // therefore holds two 8-bit tables: 130, 65, 0.
    remaining -= precision ? 129 : 65;
  }
  cur.Commit();
  return 1;
}

int JpegMarkerReader::GetDri() {
  JpegByteCursor cur(d_);
  int length, interval;
  if (!cur.Word(&length)) return 0;
  if (length != 4) return JpegFail(d_, kJpegErrBadLength);
  if (!cur.Word(&interval)) return 0;
  JpegTrace(d_, 1, kJpegTraceDri, interval);
  // An interval of 0 turns restart markers off.
  d_->restart_interval = static_cast<uint32_t>(interval);
  cur.Commit();
  return 1;
}

int JpegMarkerReader::ReadMarkers() {
  for (;;) {
    // A marker still stored here is one whose segment suspended, or one found while decoding a
    // scan. It goes straight to its handler without a new search.
    if (d_->unread_marker == 0) {
      int r = saw_soi ? NextMarker() : FirstMarker();
      // Handlers return 1 when done, 0 when the source suspends and a negative code on failure;
      // the last two are passed to the caller unchanged.
      if (r <= 0) return r;
    }
    int m = d_->unread_marker;
    int r;
    switch (m) {
      case kSoi:
        r = GetSoi();
        break;
      case kSof0:
      case kSof1:
        r = GetSof(false, false);
        break;
      case kSof2:
        r = GetSof(true, false);
        break;
      // Arithmetic-coded frames are parsed in full here; JpegMasterControl::Select is what refuses
      // them.
      case kSof9:
        r = GetSof(false, true);
        break;
      case kSof10:
        r = GetSof(true, true);
        break;
      case kSof3:
      case kSof5:
      case kSof6:
      case kSof7:
      case kJpg:
      case kSof11:
      case kSof13:
      case kSof14:
      case kSof15:
        return JpegFail(d_, kJpegErrSofUnsupported, m);
      case kSos:
        r = GetSos();
        if (r <= 0) return r;
        // Cleared so that the call after the scan's data looks for a new marker instead of reading
        // this header again.
        d_->unread_marker = 0;
        return kJpegReachedSos;
      case kEoi:
        JpegTrace(d_, 1, kJpegTraceEoi);
        d_->unread_marker = 0;
        return kJpegReachedEoi;
      case kDac:
        r = GetDac();
        break;
      case kDht:
        r = GetDht();
        break;
      case kDqt:
        r = GetDqt();
        break;
      case kDri:
        r = GetDri();
        break;
      case kCom:
        r = process_comment(d_);
        break;
      case kDnl:
        r = SkipVariable(d_);
        break;
      // TEM and the RST markers have no length word, so there is no segment to read.
      case kTem:
        JpegTrace(d_, 1, kJpegTraceParmlessMarker, m);
        r = 1;
        break;
      default:
        if (m >= kApp0 && m <= kApp15) {
          r = process_app[m - kApp0](d_);
        } else if (m >= kRst0 && m <= kRst7) {
          JpegTrace(d_, 1, kJpegTraceParmlessMarker, m);
          r = 1;
        } else {
          return JpegFail(d_, kJpegErrUnknownMarker, m);
        }
        break;
    }
    // Leaving unread_marker set is what brings the next call back to the same handler after a
    // suspension.
    if (r <= 0) return r;
    d_->unread_marker = 0;
  }
}

int JpegMarkerReader::ReadRestartMarker() {
  if (d_->unread_marker == 0) {
    int r = NextMarker();
    if (r <= 0) return r;
  }
  if (d_->unread_marker == kRst0 + next_restart_num) {
    JpegTrace(d_, 3, kJpegTraceRst, next_restart_num);
    d_->unread_marker = 0;
  } else {
    int (*resync)(JpegDecompress*, int) =
        d_->source->resync ? d_->source->resync : JpegResyncToRestart;
    // On 0 the expected number isn't advanced, so a later call tries again for the same restart.
    if (!resync(d_, next_restart_num)) return 0;
  }
  // Counts modulo 8, so RST0 follows RST7. It advances after a resynchronisation too, even if the
  // marker was left unread.
  next_restart_num = (next_restart_num + 1) & 7;
  return 1;
}

// Chooses by the distance between found and expected number, modulo 8. With 3 expected, RST4 and
// RST5 are kept for later, RST1 and RST2 are passed over, and RST3, RST6, RST7 and RST0 are
// accepted as the expected one.
int JpegResyncToRestart(JpegDecompress* d, int expected) {
  int marker = d->unread_marker;
  JpegWarn(d, kJpegWarnMustResync, marker, expected);
  for (;;) {
    int action;
    if (marker < kSof0) {
      action = 2;  // not a marker at all: look further
    } else if (marker < kRst0 || marker > kRst7) {
      action = 3;  // a real marker: the rest of the interval is missing
    } else if (marker == kRst0 + ((expected + 1) & 7) || marker == kRst0 + ((expected + 2) & 7)) {
      action = 3;  // a later restart: the data before it are missing
    } else if (marker == kRst0 + ((expected - 1) & 7) || marker == kRst0 + ((expected - 2) & 7)) {
      action = 2;  // an earlier restart: skip ahead to the next one
    } else {
      action = 1;  // the expected one, or too far off to tell
    }
    JpegTrace(d, 4, kJpegTraceResyncAction, marker, action);
    if (action == 1) {
      d->unread_marker = 0;
      return 1;
    }
    // The marker stays unread for a later call. If 3 was expected and RST4 found, the next
    // ReadRestartMarker expects 4 and matches it at once.
    if (action == 3) return 1;
    int r = d->marker->NextMarker();
    if (r <= 0) return 0;
    marker = d->unread_marker;
  }
}

/*
 * Writes action bytecode front to back into one buffer, leaving zero placeholders for whatever is
 * not yet known and patching them later. Record lengths are filled in as soon as a record's
 * payload is done, block sizes when the block's End call pops it from a stack, and branch offsets
 * last of all, in Assemble, from a list of fixups. Positions are kept as indexes into the buffer,
 * not pointers, so they stay valid while it grows. Errors are reported and remembered but do not
 * stop the writing, so one bad call doesn't break a chain.
 */
#include "tests/support/swf_actions.h"

#include <algorithm>

namespace swftest {

void PushValue::Write(Writer& w) const {
  w.U8(type_);
  // A raw entry is tested before the switch, because its type byte may equal a known type while
  // its bytes need not have that type's form.
  if (raw_) {
    w.Append(bytes_);
    return;
  }
  switch (type_) {
    case kPushString:
      w.String(text_);
      break;
    case kPushFloat:
      w.F32(float_);
      break;
    case kPushRegister:
    case kPushBoolean:
    case kPushConstant8:
      w.U8(static_cast<uint32_t>(int_));
      break;
    // The format stores a double with its two 32-bit halves swapped, the high half first, unlike a
    // plain little-endian double.
    case kPushDouble:
      w.F64Swapped(double_);
      break;
    case kPushInteger:
      w.S32(int_);
      break;
    case kPushConstant16:
      w.U16(static_cast<uint32_t>(int_));
      break;
    default:  // null, undefined: the type byte alone
      break;
  }
}

void Actions::Fail(const std::string& what) {
  ok_ = false;
  ReportBuilderError(what);
}

// Each opcode written here or by BeginRecord raises actions_, which EndWait depends on for its
// skip count.
Actions& Actions::Op(uint8_t code) {
  w_.U8(code);
  ++actions_;
  return *this;
}

size_t Actions::BeginRecord(uint8_t code) {
  w_.U8(code);
  ++actions_;
  size_t field = w_.size();
  w_.U16(0);
  return field;
}

// The length covers only the bytes after the two-byte field. A record whose field is at 1 and
// whose payload ends at 8 gets 8 - (1 + 2) = 5. This must run before any block body is written, or
// the body would be counted as part of the record.
void Actions::FinishRecord(size_t length_field) {
  size_t length = w_.size() - (length_field + 2);
  if (length > 0xFFFF) {
    Fail("action record of " + std::to_string(length) + " bytes does not fit its length field");
  }
  w_.PatchU16(length_field, static_cast<uint32_t>(length));
}

Actions& Actions::Record(uint8_t code, const Bytes& payload) {
  size_t field = BeginRecord(code);
  w_.Append(payload);
  FinishRecord(field);
  return *this;
}

// Bytes added this way don't raise actions_, so actions among them are not part of the skip count
// of a surrounding wait block.
Actions& Actions::Raw(const Bytes& bytes) {
  w_.Append(bytes);
  return *this;
}

// Equal texts share one entry, so the pool grows only with new ones. The size test keeps the whole
// payload within 65535 bytes: two for the entry count, then each text and its closing zero. With
// "x" and "done" pooled, pool_bytes_ is 2 + 2 + 5 = 9.
int Actions::PoolIndex(const std::string& text) {
  const auto found = pool_index_.find(text);
  if (found != pool_index_.end()) return found->second;
  // Compilers push inline what no longer fits the pool's record.
  if (pool_.size() >= 0xFFFF || pool_bytes_ + text.size() + 1 > 0xFFFF) return -1;
  const auto index = static_cast<uint16_t>(pool_.size());
  // An entry's index is its place in pool_, so entries may only be appended: indexes already
  // written into the code are never patched.
  pool_.push_back(text);
  pool_index_.emplace(text, index);
  pool_bytes_ += text.size() + 1;
  return index;
}

// Assemble puts the pool ahead of all code, and only strings pushed after this call go into it, so
// the call has to come first for every string to be covered.
Actions& Actions::PoolStrings() {
  if (w_.size() != 0) Fail("PoolStrings after code was written");
  pool_strings_ = true;
  return *this;
}

// Only plain string entries are pooled; raw entries and other types are written as they are. When
// PoolIndex returns -1 the string is written inline, so a full pool changes the encoding but not
// the pushed value.
Actions& Actions::PushValues(const std::vector<PushValue>& values) {
  size_t field = BeginRecord(kActionPush);
  for (const PushValue& v : values) {
    const std::string* text = pool_strings_ ? v.text() : nullptr;
    const int index = text ? PoolIndex(*text) : -1;
    if (index >= 0) {
      // Going through Const picks the short form for indexes up to 255 and the two-byte form from
      // 256 on.
      PushValue(Const{static_cast<uint16_t>(index)}).Write(w_);
    } else {
      v.Write(w_);
    }
  }
  FinishRecord(field);
  // A register that is only read still has to exist in its function, so reads count toward the
  // register total just as stores do.
  for (const PushValue& v : values) {
    if (v.register_index() >= 0) UseRegister(v.register_index());
  }
  return *this;
}

Actions& Actions::GotoFrame(uint16_t frame) {
  size_t field = BeginRecord(kActionGotoFrame);
  w_.U16(frame);
  FinishRecord(field);
  return *this;
}

Actions& Actions::GotoLabel(const std::string& label) {
  size_t field = BeginRecord(kActionGotoLabel);
  w_.String(label);
  FinishRecord(field);
  return *this;
}

Actions& Actions::GotoFrame2(bool play, int32_t scene_bias) {
  size_t field = BeginRecord(kActionGotoFrame2);
  // A bias of 0 is still a bias and gets its field; only a negative one leaves it out. Play with
  // bias 5 gives flags 3 followed by the u16 value 5.
  bool has_bias = scene_bias >= 0;
  w_.U8((play ? 1 : 0) | (has_bias ? 2 : 0));
  if (has_bias) w_.U16(static_cast<uint32_t>(scene_bias));
  FinishRecord(field);
  return *this;
}

Actions& Actions::GetURL(const std::string& url, const std::string& target) {
  size_t field = BeginRecord(kActionGetURL);
  w_.String(url).String(target);
  FinishRecord(field);
  return *this;
}

Actions& Actions::GetURL2(uint8_t flags) {
  size_t field = BeginRecord(kActionGetURL2);
  w_.U8(flags);
  FinishRecord(field);
  return *this;
}

Actions& Actions::StoreRegister(uint8_t reg) {
  size_t field = BeginRecord(kActionStoreRegister);
  w_.U8(reg);
  FinishRecord(field);
  UseRegister(reg);
  return *this;
}

Actions& Actions::ConstantPool(const std::vector<std::string>& entries) {
  // Running a ConstantPool action replaces the pool in force, so the indexes already handed out by
  // PoolIndex would then name other strings.
  if (pool_strings_) Fail("ConstantPool in code whose strings the writer pools");
  if (entries.size() > 0xFFFF) Fail("constant pool of more than 65535 entries");
  size_t field = BeginRecord(kActionConstantPool);
  w_.U16(static_cast<uint32_t>(entries.size()));
  for (const std::string& e : entries) w_.String(e);
  FinishRecord(field);
  return *this;
}

Actions& Actions::StrictMode(uint8_t mode) {
  size_t field = BeginRecord(kActionStrictMode);
  w_.U8(mode);
  FinishRecord(field);
  return *this;
}

Actions& Actions::SetTarget(const std::string& path) {
  size_t field = BeginRecord(kActionSetTarget);
  w_.String(path);
  FinishRecord(field);
  return *this;
}

// Call has no payload, but its opcode is above 0x7F, so it still needs a length field, here of
// zero.
Actions& Actions::Call() {
  FinishRecord(BeginRecord(kActionCall));
  return *this;
}

Actions& Actions::WaitForFrame(uint16_t frame, uint8_t skip) {
  size_t field = BeginRecord(kActionWaitForFrame);
  w_.U16(frame).U8(skip);
  FinishRecord(field);
  return *this;
}

Actions& Actions::WaitForFrame2(uint8_t skip) {
  size_t field = BeginRecord(kActionWaitForFrame2);
  w_.U8(skip);
  FinishRecord(field);
  return *this;
}

// The label's id is its index in labels_, and -1 there means unbound. Ids therefore mean something
// only to the Actions object that made them.
Label Actions::NewLabel() {
  labels_.push_back(-1);
  Label l;
  l.id = static_cast<int>(labels_.size()) - 1;
  return l;
}

Label Actions::Here() {
  Label l = NewLabel();
  Bind(l);
  return l;
}

// The stored position counts from the start of w_, without the pool that Assemble may put in
// front. A second Bind is reported and leaves the first position in place.
Actions& Actions::Bind(Label label) {
  if (label.id < 0 || label.id >= static_cast<int>(labels_.size())) {
    Fail("Bind of a label this assembler did not make");
  } else if (labels_[label.id] >= 0) {
    Fail("label " + std::to_string(label.id) + " bound twice");
  } else {
    labels_[label.id] = static_cast<long>(w_.size());
  }
  return *this;
}

Actions& Actions::Branch(uint8_t code, Label target) {
  if (target.id < 0 || target.id >= static_cast<int>(labels_.size())) {
    Fail("branch to a label this assembler did not make");
  }
  size_t field = BeginRecord(code);
  // The fixup is noted after BeginRecord has written the opcode and length, so w_.size() is
  // exactly where the offset will go. With a foreign label the record is still written, and
  // Assemble leaves its offset at zero.
  fixups_.push_back({w_.size(), target.id});
  w_.U16(0);
  FinishRecord(field);
  return *this;
}

Actions& Actions::Jump(Label target) { return Branch(kActionJump, target); }
Actions& Actions::If(Label target) { return Branch(kActionIf, target); }

// No fixup is made here: the given number is written as it stands and counts from the end of this
// record. An offset of 0 falls through to the next action.
Actions& Actions::JumpOffset(int16_t offset) {
  size_t field = BeginRecord(kActionJump);
  w_.S16(offset);
  FinishRecord(field);
  return *this;
}

Actions& Actions::IfOffset(int16_t offset) {
  size_t field = BeginRecord(kActionIf);
  w_.S16(offset);
  FinishRecord(field);
  return *this;
}

// With, try and wait blocks are passed over, since code inside them uses the registers of the
// function around them. Outside any function nothing is recorded.
void Actions::UseRegister(int reg) {
  // Registers belong to the innermost function; only a DefineFunction2
  // function has registers of its own.
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
    if (it->kind == BlockKind::kFunction) return;
    if (it->kind == BlockKind::kFunction2) {
      it->max_reg = std::max(it->max_reg, reg);
      return;
    }
  }
}

void Actions::PatchSize(size_t field, size_t size, const char* what) {
  if (size > 0xFFFF) {
    Fail(std::string(what) + " of " + std::to_string(size) + " bytes does not fit 16 bits");
  }
  w_.PatchU16(field, static_cast<uint32_t>(size));
}

// On a mismatch the open block stays on the stack, so its proper End can still close it. Callers
// patch sizes only when this returns true, as otherwise *out has not been filled in.
bool Actions::CloseBlock(BlockKind kind, const char* what, Block* out) {
  if (blocks_.empty() || blocks_.back().kind != kind) {
    Fail(std::string(what) + " without its matching Begin");
    return false;
  }
  *out = blocks_.back();
  blocks_.pop_back();
  return true;
}

Actions& Actions::BeginFunction(const std::string& name, const std::vector<std::string>& params) {
  size_t field = BeginRecord(kActionDefineFunction);
  w_.String(name).U16(static_cast<uint32_t>(params.size()));
  for (const std::string& p : params) w_.String(p);
  Block b{};
  b.kind = BlockKind::kFunction;
  // The body size is the record's last field, and the record is finished before the body begins.
  // The record length therefore covers the header alone, while EndFunction measures the body from
  // body_start.
  b.size_field = w_.size();
  w_.U16(0);
  FinishRecord(field);
  b.body_start = w_.size();
  blocks_.push_back(b);
  return *this;
}

Actions& Actions::EndFunction() {
  Block b;
  if (CloseBlock(BlockKind::kFunction, "EndFunction", &b)) {
    PatchSize(b.size_field, w_.size() - b.body_start, "function body");
  }
  return *this;
}

Actions& Actions::BeginFunction2(const Function2Def& f) {
  size_t field = BeginRecord(kActionDefineFunction2);
  w_.String(f.name).U16(static_cast<uint32_t>(f.params.size()));
  Block b{};
  b.kind = BlockKind::kFunction2;
  b.reg_count_field = w_.size();
  // A zero holds the place of the register count when it is to be worked out; EndFunction2
  // overwrites it once the whole body has been seen.
  w_.U8(f.register_count < 0 ? 0 : static_cast<uint32_t>(f.register_count));
  w_.U16(f.flags);
  b.auto_regs = f.register_count < 0;
  // Preloaded values take registers 1, 2, ... in flag order.
  static const uint16_t kPreloads[] = {kPreloadThis,  kPreloadArguments, kPreloadSuper,
                                       kPreloadRoot,  kPreloadParent,    kPreloadGlobal};
  int preloads = 0;
  for (uint16_t p : kPreloads) {
    if (f.flags & p) ++preloads;
  }
  // Preloads fill registers from 1 without gaps, so their number is also the highest register they
  // use. Preloading this and _root takes registers 1 and 2, giving a max_reg of 2.
  if (preloads) b.max_reg = preloads;
  for (const Param2& p : f.params) {
    w_.U8(p.reg).String(p.name);
    if (p.reg) b.max_reg = std::max<int>(b.max_reg, p.reg);
  }
  b.size_field = w_.size();
  w_.U16(0);
  FinishRecord(field);
  b.body_start = w_.size();
  blocks_.push_back(b);
  return *this;
}

Actions& Actions::EndFunction2() {
  Block b;
  if (CloseBlock(BlockKind::kFunction2, "EndFunction2", &b)) {
    PatchSize(b.size_field, w_.size() - b.body_start, "function body");
    if (b.auto_regs) {
      // Registers are numbered from 0, so the count is one more than the highest used: a top
      // register of 3 needs 4. A function that uses none keeps max_reg at -1 and gets a count of
      // 0.
      int count = b.max_reg + 1;
      if (count > 255) Fail("function uses more than 255 registers");
      // The count field is one byte, so a larger number is capped after it has been reported.
      w_.PatchU8(b.reg_count_field, static_cast<uint8_t>(std::min(count, 255)));
    }
  }
  return *this;
}

Actions& Actions::BeginWith() {
  size_t field = BeginRecord(kActionWith);
  Block b{};
  b.kind = BlockKind::kWith;
  b.size_field = w_.size();
  w_.U16(0);
  FinishRecord(field);
  b.body_start = w_.size();
  blocks_.push_back(b);
  return *this;
}

Actions& Actions::EndWith() {
  Block b;
  if (CloseBlock(BlockKind::kWith, "EndWith", &b)) {
    PatchSize(b.size_field, w_.size() - b.body_start, "with body");
  }
  return *this;
}

Actions& Actions::BeginTry(const std::string& catch_name) {
  size_t field = BeginRecord(kActionTry);
  Block b{};
  b.kind = BlockKind::kTry;
  b.flags_field = w_.size();
  // The fields are a flags byte and then the try, catch and finally sizes, at offsets 1, 3 and 5
  // from flags_field, where EndTry patches them. The catch name follows even when there is no
  // catch block; an empty one takes a single zero byte.
  w_.U8(0).U16(0).U16(0).U16(0).String(catch_name);
  FinishRecord(field);
  b.body_start = w_.size();
  blocks_.push_back(b);
  return *this;
}

Actions& Actions::BeginTryRegister(uint8_t catch_reg) {
  size_t field = BeginRecord(kActionTry);
  Block b{};
  b.kind = BlockKind::kTry;
  // The bit is kept in the block as well as written, because EndTry rewrites the whole flags byte
  // from b.flags.
  b.flags = 4;  // the caught value goes to a register
  b.flags_field = w_.size();
  w_.U8(b.flags).U16(0).U16(0).U16(0).U8(catch_reg);
  FinishRecord(field);
  b.body_start = w_.size();
  blocks_.push_back(b);
  UseRegister(catch_reg);
  return *this;
}

Actions& Actions::Catch() {
  if (blocks_.empty() || blocks_.back().kind != BlockKind::kTry) {
    Fail("Catch outside a try block");
  } else if (blocks_.back().flags & 3) {
    Fail("Catch after Catch or Finally");
  } else {
    blocks_.back().flags |= 1;
    blocks_.back().catch_start = w_.size();
  }
  return *this;
}

// Finally may follow the try body directly or a catch block. Its start also marks where the block
// before it ends, which EndTry uses for that block's size.
Actions& Actions::Finally() {
  if (blocks_.empty() || blocks_.back().kind != BlockKind::kTry) {
    Fail("Finally outside a try block");
  } else if (blocks_.back().flags & 2) {
    Fail("Finally twice");
  } else {
    blocks_.back().flags |= 2;
    blocks_.back().finally_start = w_.size();
  }
  return *this;
}

Actions& Actions::EndTry() {
  Block b;
  if (!CloseBlock(BlockKind::kTry, "EndTry", &b)) return *this;
  size_t end = w_.size();
  bool has_catch = b.flags & 1;
  bool has_finally = b.flags & 2;
  // The three bodies lie back to back, so each ends where the next present one starts. With the
  // body at 20, catch at 50, finally at 70 and the end at 80, the sizes are 30, 20 and 10; without
  // a catch the try size would be 50 and the catch size 0.
  size_t try_end = has_catch ? b.catch_start : has_finally ? b.finally_start : end;
  size_t catch_end = has_finally ? b.finally_start : end;
  w_.PatchU8(b.flags_field, b.flags);
  PatchSize(b.flags_field + 1, try_end - b.body_start, "try block");
  PatchSize(b.flags_field + 3, has_catch ? catch_end - b.catch_start : 0, "catch block");
  PatchSize(b.flags_field + 5, has_finally ? end - b.finally_start : 0, "finally block");
  return *this;
}

Actions& Actions::BeginWaitForFrame(uint16_t frame) {
  size_t field = BeginRecord(kActionWaitForFrame);
  w_.U16(frame);
  Block b{};
  b.kind = BlockKind::kWait;
  b.size_field = w_.size();
  // Unlike the other blocks, a wait has a one-byte field that holds a number of actions, not
  // bytes.
  w_.U8(0);
  FinishRecord(field);
  b.body_start = w_.size();
  // Taken after BeginRecord has counted the wait itself, so the skip count covers only what
  // follows it.
  b.actions_at_start = actions_;
  blocks_.push_back(b);
  return *this;
}

Actions& Actions::BeginWaitForFrame2() {
  size_t field = BeginRecord(kActionWaitForFrame2);
  Block b{};
  b.kind = BlockKind::kWait;
  b.size_field = w_.size();
  w_.U8(0);
  FinishRecord(field);
  b.body_start = w_.size();
  b.actions_at_start = actions_;
  blocks_.push_back(b);
  return *this;
}

Actions& Actions::EndWait() {
  Block b;
  if (CloseBlock(BlockKind::kWait, "EndWait", &b)) {
    // A body of one Push record and a Trace gives 2, however many values the Push holds. Actions
    // inside nested blocks count too.
    int skip = actions_ - b.actions_at_start;
    if (skip > 255) Fail("wait-for-frame skips more than 255 actions");
    w_.PatchU8(b.size_field, static_cast<uint8_t>(std::min(skip, 255)));
  }
  return *this;
}

// The result is built in a copy and w_ stays untouched, so more code can be added and assembled
// again later. Resolving happens this late because a forward branch may name a label that is bound
// only near the end.
Bytes Actions::Assemble() const {
  Bytes out;
  if (!pool_.empty()) {
    // Branch offsets and block sizes are relative: the code moves whole.
    Writer pool;
    pool.U8(kActionConstantPool).U16(static_cast<uint32_t>(pool_bytes_));
    pool.U16(static_cast<uint32_t>(pool_.size()));
    for (const std::string& e : pool_) pool.String(e);
    out = pool.bytes();
  }
  // Fixup positions count from the start of w_, so they are shifted by the pool's length when the
  // copy is patched.
  const size_t start = out.size();
  out.insert(out.end(), w_.bytes().begin(), w_.bytes().end());
  bool good = true;
  auto report = [&good](const std::string& what) {
    good = false;
    ReportBuilderError(what);
  };
  if (!blocks_.empty()) report(std::to_string(blocks_.size()) + " block(s) never closed");
  for (const Fixup& f : fixups_) {
    if (f.label < 0 || f.label >= static_cast<int>(labels_.size())) continue;  // reported
    long target = labels_[f.label];
    if (target < 0) {
      report("label " + std::to_string(f.label) + " never bound");
      continue;
    }
    // Offsets count from the end of the branch record, which ends with them.
    long offset = target - static_cast<long>(f.field + 2);
    if (offset < -32768 || offset > 32767) {
      report("branch offset " + std::to_string(offset) + " does not fit 16 bits");
    }
    // The low byte comes first. A Jump at byte 10 has its offset field at 13 and ends at 15; for a
    // label at 5 the offset is 5 - 15 = -10, written as F6 FF.
    out[start + f.field] = static_cast<uint8_t>(offset);
    out[start + f.field + 1] = static_cast<uint8_t>(offset >> 8);
  }
  // A label bound after the last action points at this End, so a jump there finishes the code.
  if (!no_end_) out.push_back(kActionEnd);
  // ok_ is only ever cleared, so a failure from an earlier call or an earlier Assemble stays
  // visible. It is mutable because this method is const.
  if (!good) ok_ = false;
  return out;
}

}  // namespace swftest

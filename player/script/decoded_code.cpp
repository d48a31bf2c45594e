/*
 * Decodes action bytes into DecodedOp records, one position at a time, and keeps them in growing
 * arrays with a hash table from position to record index. A lookup goes through Find and, on a
 * miss, through Decode, which appends a Push's values, tries to fuse that Push with the actions
 * after it, and enters the finished record in the table. Growing an array moves it, so a reference
 * to a record or value must not be held across another decode. The object lives while it has a
 * holder or a running loop, and the last of the two to go deletes it.
 */
#include "player/script/decoded_code.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/script/action_codes.h"
#include "player/script/action_records.h"
#include "player/script/arithmetic_ops.h"
#include "player/script/constant_pool.h"

namespace {

// Positions can be negative, down to -lower, so neither 0 nor -1 could mark a free slot.
constexpr int32_t kEmptySlot = INT32_MIN;
constexpr int32_t kFirstOps = 16;
constexpr int32_t kFirstValues = 16;

// Callers mask off the low bits. The multiplier is odd, so positions closer together than the
// table size start at different slots.
uint32_t SlotHash(int32_t position) { return static_cast<uint32_t>(position) * 2654435761u; }

// Moves count elements into a larger block and frees the old one. On null the old block is
// untouched, so the caller's array stays valid. Elements are moved by memcpy, with no constructor
// or destructor run.
template <typename T>
T* Enlarge(Allocator* heap, T* old, int32_t count, int32_t capacity) {
  // The product is taken in 64 bits so that it cannot wrap before the limit is tested.
  const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(T);
  if (bytes > INT32_MAX) return nullptr;
  T* fresh = static_cast<T*>(heap->Alloc(static_cast<size_t>(bytes)));
  if (!fresh) return nullptr;
  if (old) {
    std::memcpy(static_cast<void*>(fresh), old, static_cast<size_t>(count) * sizeof(T));
    heap->Free(old);
  }
  return fresh;
}

// Whether two string entries name the same member: the same text, or the
// same value taken from a pool entry (whose text may be gone).
bool SameName(const DecodedPushValue& a, const DecodedPushValue& b) {
  if (a.type != kPushString || b.type != kPushString) return false;
  if (a.text && b.text) return strcmp(a.text, b.text) == 0;
  // The undefined test comes first because two entries without a made value hold the same word and
  // would otherwise count as equal.
  return a.made.word != AsValue::kUndefined && a.made.word == b.made.word;
}

}  // namespace

// Only the pointer to the data is stored, so the bytes must outlive the form. The caller owns the
// first holder count.
DecodedCode* DecodedCode::New(Allocator* heap, const uint8_t* data, int32_t upper, int32_t lower) {
  if (!heap) return nullptr;
  void* memory = heap->Alloc(sizeof(DecodedCode));
  if (!memory) return nullptr;
  auto* code = new (memory) DecodedCode();
  code->heap_ = heap;
  code->data_ = data;
  code->upper_ = upper;
  code->lower_ = lower;
  return code;
}

// With a loop still running, the last holder's release frees nothing; the matching Leave does it.
void DecodedCode::Release(DecodedCode* code) {
  if (code && --code->holders_ == 0 && code->users_ == 0) Delete(code);
}

// Unlike Release, this needs a non-null form, and each call must pair with one Enter.
void DecodedCode::Leave(DecodedCode* code) {
  if (--code->users_ == 0 && code->holders_ == 0) Delete(code);
}

void DecodedCode::Delete(DecodedCode* code) {
  if (!code) return;
  // Read out first, because the object holding the field is destroyed before its own block is
  // freed.
  Allocator* heap = code->heap_;
  // cells_ stays null until a string value is first kept, so without it there is nothing to
  // release. This must run before the values array is freed.
  for (int32_t i = 0; i < code->value_count_ && code->cells_; ++i) {
    code->values_[i].made.Release(code->cells_);
  }
  ConstantPool::Release(code->pool_);
  if (code->ops_) heap->Free(code->ops_);
  if (code->values_) heap->Free(code->values_);
  if (code->slots_) heap->Free(code->slots_);
  code->~DecodedCode();
  heap->Free(code);
}

int32_t DecodedCode::Find(int32_t position) const {
  if (!slots_) return -1;
  // Linear probing, wrapping at the mask. It ends because the table is at most half full, so a
  // miss always reaches an empty slot.
  for (uint32_t k = SlotHash(position) & static_cast<uint32_t>(slot_mask_);;
       k = (k + 1) & static_cast<uint32_t>(slot_mask_)) {
    const int32_t key = slots_[2 * k];
    if (key == position) return slots_[2 * k + 1];
    if (key == kEmptySlot) return -1;
  }
}

// Adds a position that must not be in the table yet, as no duplicate is looked for. It must run
// before op_count_ counts the new record.
bool DecodedCode::Remember(int32_t position, int32_t index) {
  // Kept at most half full.
  if (2 * (op_count_ + 1) > slot_mask_ + 1) {
    const int32_t old_size = slots_ ? slot_mask_ + 1 : 0;
    const int32_t size = old_size ? old_size * 2 : 2 * kFirstOps;
    auto* fresh = static_cast<int32_t*>(heap_->Alloc(static_cast<size_t>(size) * 2 * sizeof(int32_t)));
    if (!fresh) return false;
    // Only the keys are set; an index is meaningful once its key is filled.
    for (int32_t k = 0; k < size; ++k) fresh[2 * k] = kEmptySlot;
    int32_t* old = slots_;
    slots_ = fresh;
    slot_mask_ = size - 1;
    for (int32_t k = 0; k < old_size; ++k) {
      // The index depends on the mask, so each pair is hashed anew. The nested call cannot grow
      // again, since op_count_ has not changed and the table has just doubled.
      if (old[2 * k] != kEmptySlot) Remember(old[2 * k], old[2 * k + 1]);
    }
    if (old) heap_->Free(old);
  }
  uint32_t k = SlotHash(position) & static_cast<uint32_t>(slot_mask_);
  while (slots_[2 * k] != kEmptySlot) k = (k + 1) & static_cast<uint32_t>(slot_mask_);
  slots_[2 * k] = position;
  slots_[2 * k + 1] = index;
  return true;
}

// Makes room for one more record, going 16, 32, 64 and so on. On failure the array and its
// capacity stay as they were.
bool DecodedCode::GrowOps() {
  if (op_count_ < op_capacity_) return true;
  const int32_t capacity = op_capacity_ ? op_capacity_ * 2 : kFirstOps;
  DecodedOp* fresh = Enlarge(heap_, ops_, op_count_, capacity);
  if (!fresh) return false;
  ops_ = fresh;
  op_capacity_ = capacity;
  return true;
}

bool DecodedCode::GrowValues(int32_t more) {
  if (value_count_ + more <= value_capacity_) return true;
  int32_t capacity = value_capacity_ ? value_capacity_ : kFirstValues;
  while (capacity < value_count_ + more) capacity *= 2;
  DecodedPushValue* fresh = Enlarge(heap_, values_, value_count_, capacity);
  if (!fresh) return false;
  values_ = fresh;
  value_capacity_ = capacity;
  return true;
}

void DecodedCode::KeepString(DecodedPushValue* entry, const AsValue* value, Allocator* cells,
                             int version, int code_page) {
  // Delete releases the kept values through the single allocator in cells_, so a value belonging
  // to another one is not kept and the entry stays as it was.
  if (cells_ && cells_ != cells) return;
  cells_ = cells;
  entry->made.Copy(cells, value);
  entry->made_version = version;
  entry->made_code_page = code_page;
}

// Looks at the bytes after a fully read Push and, when they match a known run, changes the
// record's kind and sets where the run ends. Without a match the record stays a plain Push. The
// order of the tests matters, as some patterns contain others.
void DecodedCode::Fuse(DecodedOp* op) {
  const DecodedPushValue* v = values_ + op->arg;
  // Each action of the run starts inside the body, as the loop would check
  // between them.
  const int32_t q = op->next;
  if (op->count < 1 || q >= upper_) return;
  const uint8_t code = data_[q];
  // Tried first, because a member update also ends in a register and a string and would be taken
  // as kPushGetMember below.
  if (code == kActionGetMember && op->count == 4 && FuseMemberUpdate(op)) return;
  if (code == kActionGetMember && op->count >= 2 && v[op->count - 2].type == kPushRegister &&
      v[op->count - 1].type == kPushString) {
    op->kind = DecodedOp::kPushGetMember;
    op->reg[0] = static_cast<uint8_t>(v[op->count - 2].integer);
    op->fused_end = q + 1;
    op->span = 2;
    return;
  }
  if (code == kActionGetVariable && v[op->count - 1].type == kPushString) {
    op->kind = DecodedOp::kPushGetVariable;
    op->fused_end = q + 1;
    op->span = 2;
    return;
  }
  // The remaining forms use up the whole Push, so it may hold only one or two values, the first a
  // register.
  if (op->count > 2 || v[0].type != kPushRegister) return;
  if (code == kActionLess2) {
    if (op->count != 2 || v[1].type != kPushInteger || v[1].integer < 0 ||
        v[1].integer > AsValue::kMaxInline) {
      return;
    }
    const FusedCondition f = FuseCondition(data_, q + 1, upper_, false);
    // Without an If the boolean has to be pushed, which this form does not do.
    if (f.push) return;
    op->kind = DecodedOp::kRegisterLess;
    op->reg[0] = static_cast<uint8_t>(v[0].integer);
    op->aux2 = v[1].integer;
    op->less_flag = f.value ? DecodedOp::kInvert : 0;
    op->fused_end = f.position;
    // The If's signed 16-bit offset is the last two bytes before f.position, low byte first.
    op->aux = static_cast<int16_t>(data_[f.position - 2] | data_[f.position - 1] << 8);
    op->span = 2;
    // Summed in 64 bits so that it cannot overflow. With f.position 100 and bytes F0 FF the offset
    // is -16 and the taken target 84.
    const int64_t taken = int64_t{f.position} + op->aux;
    if (f.position <= upper_ && taken + lower_ >= 0 && taken <= upper_) {
      op->less_flag |= DecodedOp::kTargetsInside;
    }
    return;
  }
  const bool add = code == kActionAdd2 && op->count == 2 && v[1].type == kPushRegister;
  const bool step = code == kActionIncrement && op->count == 1;
  if (!add && !step) return;
  // StoreRegister (a record of at least one byte) and the Pop it takes.
  const int64_t s = int64_t{q} + 1;
  if (s + 3 > upper_ || data_[s] != kActionStoreRegister) return;
  const int32_t length = data_[s + 1] | data_[s + 2] << 8;
  // With Add2 at q = 10, StoreRegister is at 11, its length at 12 and its register at 14. The Pop
  // is then at 15 and fused_end becomes 16.
  const int64_t pop = s + 3 + length;
  if (length < 1 || pop >= upper_ || data_[pop] != kActionPop) return;
  op->kind = add ? DecodedOp::kRegisterAdd : DecodedOp::kRegisterStep;
  op->reg[0] = static_cast<uint8_t>(v[0].integer);
  if (add) op->reg[1] = static_cast<uint8_t>(v[1].integer);
  op->reg[2] = data_[s + 3];
  op->fused_end = static_cast<int32_t>(pop + 1);
  op->span = 3;
  FoldJump(op);
}

// Leaves op unchanged unless a whole Jump record stands at fused_end and its target is within the
// limits.
void DecodedCode::FoldJump(DecodedOp* op) {
  const int64_t j = op->fused_end;
  if (j + 5 > upper_ || data_[j] != kActionJump) return;
  const int32_t length = data_[j + 1] | data_[j + 2] << 8;
  const int64_t next = j + 3 + length;
  if (length < 2 || next > upper_) return;
  // The offset counts from the end of the Jump's record. For a Jump at 16 with length 2, next is
  // 21; bytes EB FF give -21, so the target is 0.
  const int64_t target = next + static_cast<int16_t>(data_[j + 3] | data_[j + 4] << 8);
  // As a decoded Jump keeps its target: inside the limits, which hold for
  // the form.
  if (target + lower_ < 0 || target > upper_) return;
  op->fused_end = static_cast<int32_t>(target);
  ++op->span;
}

// Expects a Push of exactly four values. Every test that can fail comes before the first write to
// op, so after false the caller can go on trying other forms.
bool DecodedCode::FuseMemberUpdate(DecodedOp* op) {
  const DecodedPushValue* v = values_ + op->arg;
  if (v[0].type != kPushRegister || v[2].type != kPushRegister || v[0].integer != v[2].integer ||
      !SameName(v[1], v[3])) {
    return false;
  }
  // GetMember, a Push of one value, Add2 and SetMember, each starting
  // inside the body.
  const int64_t p = int64_t{op->next} + 1;
  if (p + 3 > upper_ || data_[p] != kActionPush) return false;
  const int64_t end = p + 3 + (data_[p + 1] | data_[p + 2] << 8);
  if (end + 2 > upper_ || data_[end] != kActionAdd2 || data_[end + 1] != kActionSetMember) {
    return false;
  }
  int32_t at = static_cast<int32_t>(p + 3);
  PushEntry e;
  // Reaching end exactly means that the second Push holds one value and nothing else.
  if (!ReadPushEntry(data_, &at, static_cast<int32_t>(end), &e) || at != end) return false;
  if (e.type == kPushRegister) {
    op->by_register = 1;
    op->reg[1] = static_cast<uint8_t>(e.integer);
  } else if (e.type == kPushInteger && e.integer >= 0 && e.integer <= AsValue::kMaxInline) {
    op->aux2 = e.integer;
  } else {
    return false;
  }
  op->kind = DecodedOp::kMemberUpdate;
  op->reg[0] = static_cast<uint8_t>(v[0].integer);
  op->fused_end = static_cast<int32_t>(end + 2);
  op->span = 5;
  return true;
}

// Turns a constant index into the string itself. On false the entry keeps its constant type and
// index, and the form is not bound to a pool by the attempt.
bool DecodedCode::ResolveConstant(DecodedPushValue* v) {
  ConstantPool* pool = pool_now_;
  if (!pool || !pool->values || v->integer >= pool->count || (cells_ && cells_ != pool->allocator)) {
    return false;
  }
  // Once bound, entries are taken only from the same pool under the same version and code page, so
  // one comparison in UsePool covers every pooled Push.
  if (pool_ && (pool_ != pool || pool_version_ != version_now_ || pool_code_page_ != code_page_now_)) {
    return false;
  }
  // The text while the entry still points at it; the entry becomes a string
  // here as the Push would make it, right after, with the same version.
  const AsValue& entry = pool->values[v->integer];
  const char* text = nullptr;
  if (entry.tag() == AsValue::kTagInt && pool->payload) {
    text = reinterpret_cast<const char*>(pool->payload) + entry.GetInt();
  }
  AsValue made = AsValue::Undefined();
  if (!pool->GetEntry(v->integer, &made, version_now_)) return false;
  // Only strings are converted; any other value just made is given back here.
  if (made.tag() != AsValue::kTagString) {
    made.Release(pool->allocator);
    return false;
  }
  // The first converted entry binds the form. The reference keeps the pool alive until Delete.
  if (!pool_) {
    pool_ = pool;
    pool->AddRef();
    pool_version_ = version_now_;
    pool_code_page_ = code_page_now_;
  }
  cells_ = pool->allocator;
  v->type = kPushString;
  v->text = text;
  // The entry takes over the made value without another copy, and Delete releases it.
  v->made = made;
  v->made_version = pool_version_;
  v->made_code_page = pool_code_page_;
  return true;
}

int32_t DecodedCode::FindOrDecode(int32_t position) {
  const int32_t found = Find(position);
  return found >= 0 ? found : Decode(position);
}

// Reads one record and appends it, returning its index, or -1 when memory runs out. Malformed
// bytes are no failure: they give a kCorrupt record or a Push with flag set.
int32_t DecodedCode::Decode(int32_t position) {
  // Room is made before anything is read, so the append at the end cannot fail.
  if (!GrowOps()) return -1;
  DecodedOp op;
  op.start = position;
  op.arg = 0;
  op.aux = 0;
  op.follow = DecodedOp::kUnknown;
  op.exit_at[0] = op.exit_at[1] = INT32_MIN;
  op.exit_op[0] = op.exit_op[1] = DecodedOp::kUnknown;
  op.length = 0;
  op.count = 0;
  op.flag = 0;
  op.next_exit = 0;
  op.reg[0] = op.reg[1] = op.reg[2] = 0;
  op.span = 0;
  op.less_flag = 0;
  op.by_register = 0;
  op.top_reg = 0;
  op.pooled = 0;
  op.fused_end = 0;
  op.aux2 = 0;
  const uint8_t opcode = data_[position];
  op.opcode = opcode;
  op.kind = DecodedOp::kHandler;
  int64_t next = int64_t{position} + 1;
  // The body: positions p with -lower <= p < upper; a record may end at
  // upper.
  const int64_t body_start = -int64_t{lower_};
  const uint64_t body_span =
      upper_ > body_start ? static_cast<uint64_t>(int64_t{upper_} - body_start) : 0;
  // One unsigned comparison tests both limits. With lower 4 and upper 100 the span is 104: end 100
  // gives 104 and fits, 101 gives 105 and does not, and -5 wraps to a huge number.
  auto fits = [&](int64_t end) { return static_cast<uint64_t>(end - body_start) <= body_span; };
  if (opcode == kActionEnd) {
    op.kind = DecodedOp::kEnd;
  } else if (kActionProperties.entries[opcode].payload) {
    next += 2;
    if (!fits(next)) {
      op.kind = DecodedOp::kCorrupt;
    } else {
      op.length = static_cast<uint16_t>(data_[position + 1] | data_[position + 2] << 8);
      if (!fits(next + op.length)) op.kind = DecodedOp::kCorrupt;
    }
  }
  // A corrupt record's next stays just behind its length field, since the stated length leads
  // outside the body.
  op.next = static_cast<int32_t>(next + (op.kind == DecodedOp::kCorrupt ? 0 : op.length));
  // Means something only for records with a payload; the cases that read it check the length
  // first.
  const uint8_t* payload = data_ + position + 3;
  if (op.kind == DecodedOp::kHandler) {
    switch (opcode) {
      case kActionPush: {
        int32_t p = static_cast<int32_t>(next);
        const int32_t first = value_count_;
        int32_t count = 0;
        while (p < op.next) {
          PushEntry e;
          if (!ReadPushEntry(data_, &p, op.next, &e)) {
            // The values read before the bad entry are kept, and the flag prevents fusion.
            op.flag = 1;
            break;
          }
          // The record counts its values in 16 bits.
          if (count == UINT16_MAX || !GrowValues(1)) {
            value_count_ = first;
            return -1;
          }
          DecodedPushValue& v = values_[value_count_++];
          v.type = e.type;
          v.integer = e.integer;
          v.text = e.text;
          v.number = FixedNumber();
          v.made = AsValue::Undefined();
          v.made_version = v.made_code_page = 0;
          if (e.type == kPushFloat) v.number.FromFloat(e.low);
          if (e.type == kPushDouble) v.number.FromDouble(e.low, e.high);
          if ((e.type == kPushConstant8 || e.type == kPushConstant16) && ResolveConstant(&v)) {
            op.pooled = 1;
          }
          ++count;
        }
        op.kind = DecodedOp::kPush;
        op.arg = first;
        op.count = static_cast<uint16_t>(count);
        // Fusing reads the values through op.arg, so it has to wait until all of them are stored.
        if (!op.flag) Fuse(&op);
        // A pool's text is read only here: the movie may let its data go.
        for (int32_t k = first; op.pooled && k < value_count_; ++k) {
          if (values_[k].made.word != AsValue::kUndefined) values_[k].text = nullptr;
        }
        // Registers a form does not use are 0 and so do not raise the maximum.
        op.top_reg = std::max(op.reg[0], std::max(op.reg[1], op.reg[2]));
        break;
      }
      case kActionStoreRegister:
        // Without its register byte the record stays with the general handler.
        if (op.length >= 1) {
          op.kind = DecodedOp::kStoreRegister;
          op.arg = payload[0];
          // The Pop must start inside the body, so its position is tested before the byte is read.
          op.flag = op.next < upper_ && data_[op.next] == kActionPop;
        }
        break;
      case kActionPop:
        op.kind = DecodedOp::kPop;
        break;
      case kActionGetMember:
        op.kind = DecodedOp::kGetMember;
        break;
      case kActionSetMember:
        op.kind = DecodedOp::kSetMember;
        break;
      case kActionAdd2:
        op.kind = DecodedOp::kAdd2;
        break;
      case kActionIncrement:
        op.kind = DecodedOp::kIncrement;
        break;
      case kActionDecrement:
        op.kind = DecodedOp::kDecrement;
        break;
      case kActionLess2: {
        // The same look-ahead as the result step, within the upper limit.
        const FusedCondition f = FuseCondition(data_, op.next, upper_, false);
        op.kind = DecodedOp::kLess2;
        op.arg = f.position;
        if (f.value) op.flag |= DecodedOp::kInvert;
        // Only with an If do the two bytes before f.position hold a jump offset.
        if (!f.push) {
          op.flag |= DecodedOp::kFusedIf;
          op.aux = static_cast<int16_t>(data_[f.position - 2] | data_[f.position - 1] << 8);
        }
        break;
      }
      case kActionJump:
        if (op.length >= 2) {
          op.kind = DecodedOp::kJump;
          op.arg = static_cast<int16_t>(payload[0] | payload[1] << 8);
          // A target inside the limits (which hold for the form) is kept.
          const int64_t target = int64_t{op.next} + op.arg;
          // With next 40 and bytes F6 FF, arg is -10 and aux 30. For a target outside, flag stays
          // 0 and only the relative offset is kept.
          if (target + lower_ >= 0 && target <= upper_) {
            op.flag = 1;
            op.aux = static_cast<int32_t>(target);
          }
        }
        break;
      default:
        break;
    }
  }
  const int32_t index = op_count_;
  // Enters the index before the count goes up; on failure the record is not added and the position
  // remains unknown.
  if (!Remember(position, index)) return -1;
  ops_[op_count_++] = op;
  return index;
}

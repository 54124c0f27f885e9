/*
 * Runs one preprocessing instance as a state machine over kItaNoResources, kItaReady,
 * kItaDelivering, kItaLastDelivered and kItaUnusable. SetResources, which the constructor also
 * runs, copies the host's function table and hands it to the lexer. GetMessage moves from Ready to
 * Delivering, and each call fills a two-part message through NextMessage and BuildMessage. After
 * the last message the next call answers -5 and goes back to Ready. Command sets or reads the read
 * mode and mask, and reset flushes held text while restoring the scanner's region, read mode,
 * spell and address settings.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "ita_tpp.h"

namespace ita {

namespace {

// A mode's index here is its readMode value; set and get share this order.
const char* const kReadModes[] = {"spell", "word", "sentence", "terminator"};

}  // namespace

CItaTppInstance::CItaTppInstance(TppResourceFn const* funcs, const TppUserData* user,
                                 int32_t count) {
    SetResources(funcs, user, count);
    auto alloc = table_.get<TppAllocFn>(kTppResAlloc);
    // Settings are allocated only through the host's allocator and only when SetResources left the
    // instance usable. Without them the instance is unusable and open answers -1.
    if (alloc && state_ != kItaUnusable)
        settings_ = static_cast<TppSettings*>(
            alloc(table_.user[kTppResAlloc], sizeof(TppSettings), kTppAllocFlag));
    if (!settings_) {
        state_ = kItaUnusable;
        return;
    }
    *settings_ = TppSettings{kItaRegionNone, 0, 0, 2, static_cast<int32_t>(kTppDefaultMask)};
}

CItaTppInstance::~CItaTppInstance() {
    // A run still in progress is flushed first, so its held text and tokens are dropped while the
    // table can still free them.
    if (state_ == kItaDelivering || state_ == kItaLastDelivered) Flush(false);
    // Settings and held data are released only when the table has a free function.
    if (table_.has(kTppResFree)) {
        table_.free(settings_);
        TppHeldDrop(&held_, &table_);
    }
    settings_ = nullptr;
}

int32_t CItaTppInstance::SetResources(TppResourceFn const* funcs, const TppUserData* user,
                                      int32_t count) {
    // Once unusable, an instance refuses everything. While messages are being delivered the table
    // is not swapped, and the call answers -7.
    if (state_ == kItaUnusable) return -3;
    if (state_ != kItaNoResources && state_ != kItaReady) return -7;
    // The seven named functions are required; a short table or a null array leaves the instance
    // without resources and answers -6.
    if (count < 7 || !funcs || !user) {
        state_ = kItaNoResources;
        return -6;
    }
    // A table without the memory functions is refused before it replaces the
    // one in use, so what was allocated through that one can still be freed.
    for (int i = kTppResAlloc; i <= kTppResNodeFree; ++i)
        if (!funcs[i]) {
            // A missing memory function makes the instance unusable for good, since every later
            // SetResources answers -3.
            state_ = kItaUnusable;
            return -6;
        }
    // NextMessage, Flush and MakeMarkers call through these named pairs rather than through
    // table_.
    Pair* named[7] = {&read_, &alloc_, &realloc_, &free_, &nodeAlloc_, &nodeFree_, &dict_};
    for (int i = 0; i < 7; ++i) *named[i] = Pair{funcs[i], user[i]};
    // Entries at or beyond count, up to kTppResourceSlots, are set to null and 0 rather than
    // keeping values from an earlier table.
    int32_t n = count < kTppResourceSlots ? count : kTppResourceSlots;
    for (int i = 0; i < kTppResourceSlots; ++i) {
        table_.fn[i] = i < n ? funcs[i] : nullptr;
        table_.user[i] = i < n ? user[i] : 0;
    }
    // The lexer creates its scanner only on the first call; later calls just point it at the new
    // table.
    if (!lexer_.SetResources(&table_)) {
        state_ = kItaUnusable;
        return -6;
    }
    state_ = kItaReady;
    return 0;
}

int32_t CItaTppInstance::Command(int32_t argc, const char** argv, int32_t outSize, char* out) {
    // Any null argument, or no arguments at all, answers -3.
    if (argc <= 0 || !argv || !argv[0]) return -3;
    for (int32_t i = 0; i < argc; ++i)
        if (!argv[i]) return -3;
    const char* verb = argv[0];
    // reset is the only verb that works without settings.
    if (std::strcmp(verb, "reset") == 0) return Reset();
    if (!settings_) return -3;
    // "set readmode <name>" takes one of the four names; any other name answers -3.
    if (std::strcmp(verb, "set") == 0 && argc > 2 && std::strcmp(argv[1], "readmode") == 0) {
        for (int32_t m = 0; m < 4; ++m)
            if (std::strcmp(argv[2], kReadModes[m]) == 0) {
                settings_->readMode = m;
                return 0;
            }
        return -3;
    }
    // out must have more than 10 bytes: "terminator", the longest answer, needs 11 with its NUL.
    if (std::strcmp(verb, "get") == 0 && argc > 1 && outSize > 10 && out &&
        std::strcmp(argv[1], "readmode") == 0) {
        int32_t m = settings_->readMode;
        std::strcpy(out, m >= 0 && m < 4 ? kReadModes[m] : "unknown");
        return 0;
    }
    if (std::strcmp(verb, "Ms") == 0 && argc == 2) {
        // strtoll's result is cut to 32 bits, and text that is not a number sets the mask to 0.
        settings_->mask = static_cast<int32_t>(std::strtoll(argv[1], nullptr, 10));
        return 0;
    }
    return -3;
}

// During delivery the settings are copied before Flush, and the scanner is restored from that copy
// after its reset. In Ready there is nothing to drop; every other state answers -3.
int32_t CItaTppInstance::Reset() {
    switch (state_) {
    case kItaDelivering:
    case kItaLastDelivered: {
        TppSettings s = *settings_;
        Flush(false);
        lexer_.Restore(s.region, s.readMode, s.spell, s.address);
        return 0;
    }
    case kItaReady: return 0;
    default: return -3;
    }
}

// Drops held text and tokens and resets the scanner, fully only at the start of a run. It then
// re-arms the input, which clears its counts and end flags, and reconnects it to the lexer.
void CItaTppInstance::Flush(bool full) {
    TppHeldDrop(&held_, &table_);
    lexer_.Reset(full);
    input_.Configure(read_.user, reinterpret_cast<TppReadInputFn>(read_.fn));
    lexer_.SwitchInput(&input_);
}

int32_t CItaTppInstance::GetMessage(TppMessage* message, lce::TtsMrkNode** markers) {
    switch (state_) {
    case kItaReady:
        Flush(true);
        state_ = kItaDelivering;
        return NextMessage(message, markers);
    case kItaDelivering: return NextMessage(message, markers);
    // The call after the last message reports the end with -5 and returns to Ready, so the next
    // call starts a new run.
    case kItaLastDelivered:
        Flush(false);
        state_ = kItaReady;
        return -5;
    case kItaNoResources: return -6;
    default: return -3;
    }
}

int32_t CItaTppInstance::NextMessage(TppMessage* message, lce::TtsMrkNode** markers) {
    // The list is cleared first, so an early error never leaves a stale pointer with the caller.
    if (!markers) return -3;
    *markers = nullptr;
    if (!message || message->slots < 2) return -3;
    auto alloc = reinterpret_cast<TppAllocFn>(alloc_.fn);
    auto release = reinterpret_cast<TppFreeFn>(free_.fn);
    bool allocated[2] = {false, false};
    // Releases only the parts this call allocated; buffers the caller supplied are left alone.
    auto dropAllocated = [&] {
        for (int i = 0; i < 2; ++i)
            if (allocated[i]) {
                release(free_.user, message->parts[i].data);
                message->parts[i].data = nullptr;
                message->parts[i].length = 0;
                --message->count;
                allocated[i] = false;
            }
    };
    for (int i = 0; i < 2; ++i) {
        TppMessagePart& p = message->parts[i];
        if (p.data) {
            // A buffer the caller supplied must hold at least kItaPartSize bytes, the capacity the
            // message record assumes.
            if (p.length < kItaPartSize) {
                dropAllocated();
                return -8;
            }
            continue;
        }
        p.data = static_cast<char*>(alloc(alloc_.user, kItaPartSize, 1));
        if (!p.data) {
            dropAllocated();
            return -8;
        }
        allocated[i] = true;
        p.length = kItaPartSize;
        ++message->count;
    }

    TppMsgRecord m{{message->parts[0].data, message->parts[1].data}, 2, kItaPartSize, 1, 0};
    int32_t r = BuildMessage(&m, markers);
    int32_t answer;
    // BuildMessage answers 0 for a message and 1 for the last one. It answers 2 when no input is
    // available yet, which goes out as -2, and -3 when nothing is left, which ends the run with
    // -5. Any other answer flushes and gives -3 while keeping the state.
    switch (r) {
    case -3:
        Flush(false);
        state_ = kItaReady;
        return -5;
    case 0: answer = 0; break;
    case 1:
        state_ = kItaLastDelivered;
        answer = 0;
        break;
    case 2: answer = -2; break;
    default:
        Flush(false);
        return -3;
    }
    // Both parts report the same length because part 1 holds one count byte per character of part
    // 0. A message with no characters is not delivered, even on success.
    if (answer == 0 && m.length >= 1) {
        message->parts[0].length = m.length;
        message->parts[1].length = m.length;
    } else {
        message->parts[0].length = 0;
        message->parts[1].length = 0;
        dropAllocated();
    }
    return answer;
}

}  // namespace ita

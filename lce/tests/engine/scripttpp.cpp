// A text preprocessor for engine tests. It reads the engine's text through the
// read-input resource and cuts it into sentence units at '.', '?' and '!',
// with a message node per unit and, when the marker mask asks for them, a word
// node per word. ESC "\tpp=NAME\" asks the engine for the preprocessor NAME
// (a switch message); a sentence holding "#fail" is a message that fails.
// Text positions count from the start of the text that the last reset began.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"

using namespace lce;

namespace {

// Handles are slot index plus one, so valid handles run from 1 to 64; stdOpen returns -1 once all
// slots are taken.
constexpr int32_t kSlots = 64;
// stdOpen copies at most this many of the engine's resources. Only index 0 (read input), 1
// (allocate) and 4 (marker nodes) are called here; the rest are stored but never called.
constexpr int32_t kResources = 11;
// A switch message starts with ESC, a backslash and "tpp=", and the name runs to the next
// backslash. kSwitchLen is 6 because it leaves out the array's closing NUL.
constexpr char kSwitch[] = "\x1b\\tpp=";
constexpr size_t kSwitchLen = sizeof kSwitch - 1;

// Per-handle state. text holds everything read since the last reset, and cut is the offset where
// the next message begins. ended is set once the read resource returns -5; after that an
// unfinished tail is sent as a final unit instead of a -2 wait.
struct Instance {
    bool used = false;
    TppResourceFn funcs[kResources] = {};
    TppUserData user[kResources] = {};
    std::string text;
    size_t cut = 0;
    bool ended = false;
    // Only the "Ms" command changes this, and "reset" leaves it as it is.
    uint32_t mask = kMrkDefaultMask;
};

Instance g_inst[kSlots];

// Returns null for a handle outside 1..64 or for a closed slot.
Instance* find(int32_t handle) {
    if (handle < 1 || handle > kSlots || !g_inst[handle - 1].used) return nullptr;
    return &g_inst[handle - 1];
}

using ReadFn = int32_t (*)(TppUserData, char*, uint32_t*);
using AllocFn = void* (*)(TppUserData, uint32_t, int32_t);
using NodeFn = TtsMrkNode* (*)(TppUserData);

// Reads in 64-byte chunks, with n passed in as the buffer size and returned as the byte count. A
// nonzero result or an empty read ends the loop, and that last call's bytes are not appended.
void readAll(Instance& in) {
    auto read = reinterpret_cast<ReadFn>(in.funcs[0]);
    char buf[64];
    for (;;) {
        uint32_t n = sizeof buf;
        const int32_t r = read(in.user[0], buf, &n);
        if (r == -5) in.ended = true;
        if (r != 0 || n == 0) return;
        in.text.append(buf, n);
    }
}

// Allocates n+1 bytes through resource 1 and NUL-terminates them. With null data the n bytes are
// zeroed, which textMessage relies on for its count array.
char* copyPart(Instance& in, const char* data, size_t n) {
    auto alloc = reinterpret_cast<AllocFn>(in.funcs[1]);
    auto* p = static_cast<char*>(alloc(0, static_cast<uint32_t>(n + 1), 2));
    if (!p) return nullptr;
    if (data)
        memcpy(p, data, n);
    else
        memset(p, 0, n);
    p[n] = '\0';
    return p;
}

// Takes a fresh node from resource 4 and fills it in. next = 0 keeps it the end of its chain until
// link is called.
TtsMrkNode* node(Instance& in, uint32_t type, size_t pos, size_t len, uint32_t data) {
    TtsMrkNode* n = reinterpret_cast<NodeFn>(in.funcs[4])(in.user[4]);
    if (!n) return nullptr;
    n->type = type;
    n->textPos = static_cast<int32_t>(pos);
    n->textLen = static_cast<int32_t>(len);
    n->data = data;
    n->next = 0;
    return n;
}

// Chains store handles, not pointers, computed against the list that resource 4's user data points
// to.
void link(Instance& in, TtsMrkNode* tail, TtsMrkNode* n) {
    tail->next = TtsMrkHandleOf(reinterpret_cast<TtsMrkList*>(in.user[4]), n);
}

// The caller has already checked that a closing backslash exists. For example, "\x1b\\tpp=abc\\"
// at start 0 gives the name "abc" from offset 6, close 9, a node of length 10 and cut 10.
int32_t switchMessage(Instance& in, size_t start, TppMessage* msg, TtsMrkNode** chain) {
    const size_t close = in.text.find('\\', start + kSwitchLen);
    const std::string name = in.text.substr(start + kSwitchLen, close - start - kSwitchLen);
    msg->parts[0].data = copyPart(in, name.data(), name.size());
    msg->parts[0].length = static_cast<uint32_t>(name.size());
    msg->count = 1;
    *chain = node(in, kMrkMessage, start, close + 1 - start, kMsgSwitchTpp);
    in.cut = close + 1;
    return *chain ? 0 : -3;
}

// Part 0 is a copy of the unit text. Part 1 is a zeroed byte array of the same length, with
// counts[0] set to 1 and one added at each word's starting offset. For "Hi there." (n 9) with word
// markers on, counts[0] ends at 2 and counts[3] at 1, and the word nodes sit at start+0 (length 2)
// and start+3 (length 6).
int32_t textMessage(Instance& in, size_t start, size_t end, TppMessage* msg, TtsMrkNode** chain) {
    const size_t n = end - start;
    const char* unit = in.text.data() + start;
    char* counts = copyPart(in, nullptr, n);
    msg->parts[0].data = copyPart(in, unit, n);
    msg->parts[0].length = static_cast<uint32_t>(n);
    msg->parts[1].data = counts;
    msg->parts[1].length = static_cast<uint32_t>(n);
    msg->count = 2;
    TtsMrkNode* head = node(in, kMrkMessage, start, n, kMsgText);
    // Any failed allocation returns -3 with no chain, even though msg may already be filled in.
    if (!head || !counts || !msg->parts[0].data) return -3;
    counts[0] = 1;
    TtsMrkNode* tail = head;
    if (in.mask & kMrkWord) {
        for (size_t i = 0; i < n;) {
            if (unit[i] == ' ') {
                ++i;
                continue;
            }
            size_t w = i;
            while (w < n && unit[w] != ' ') ++w;
            TtsMrkNode* word = node(in, kMrkWord, start + i, w - i, 0);
            // If a word node can't be had, word marking stops, but the message still succeeds with
            // the chain built so far.
            if (!word) break;
            link(in, tail, word);
            tail = word;
            ++counts[i];
            i = w;
        }
    }
    *chain = head;
    in.cut = end;
    return 0;
}

}  // namespace

// Needs at least 6 resources. It takes the first free slot, resets it fully and reports 2 parts
// per message.
VC_EXPORT int32_t stdOpen(int32_t* parts, TppResourceFn const* funcs, const TppUserData* user, int32_t count,
                          int32_t, int32_t) {
    if (!parts || !funcs || !user || count < 6) return -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (g_inst[i].used) continue;
        g_inst[i] = Instance{};
        g_inst[i].used = true;
        for (int32_t k = 0; k < count && k < kResources; ++k) {
            g_inst[i].funcs[k] = funcs[k];
            g_inst[i].user[k] = user[k];
        }
        *parts = 2;
        return i + 1;
    }
    return -1;
}

VC_EXPORT int32_t stdClose(int32_t handle) {
    Instance* in = find(handle);
    if (!in) return -1;
    *in = Instance{};
    return 0;
}

// Unknown verbs, and verbs missing their argument, are ignored and still return 0. "get" always
// answers "sentence", cut by snprintf to size.
VC_EXPORT int32_t stdCommand(int32_t handle, int32_t argc, const char** argv, int32_t size, char* answer) {
    Instance* in = find(handle);
    if (!in || argc < 1 || !argv) return -1;
    const std::string verb = argv[0];
    if (verb == "reset") {
        in->text.clear();
        in->cut = 0;
        in->ended = false;
    } else if (verb == "Ms" && argc >= 2) {
        in->mask = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    } else if (verb == "get" && argc >= 2 && answer && size > 0) {
        snprintf(answer, static_cast<size_t>(size), "%s", "sentence");
    }
    return 0;
}

// Needs at least 2 part slots. Each call reads whatever input is available and builds a message
// from cut. It returns -2 when more text is needed and -5 once input has ended with nothing left.
VC_EXPORT int32_t stdGetMessage(int32_t handle, TppMessage* msg, TtsMrkNode** chain) {
    Instance* in = find(handle);
    if (!in || !msg || !chain || msg->slots < 2) return -1;
    *chain = nullptr;
    readAll(*in);
    const std::string& t = in->text;
    size_t start = in->cut;
    while (start < t.size() && t[start] == ' ') ++start;
    in->cut = start;
    if (start == t.size()) return in->ended ? -5 : -2;
    // A switch at start with no closing backslash waits for more text. Once input has ended, it
    // falls through and is sent as text.
    if (t.compare(start, kSwitchLen, kSwitch) == 0) {
        if (t.find('\\', start + kSwitchLen) != std::string::npos) return switchMessage(*in, start, msg, chain);
        if (!in->ended) return -2;
    }
    // A unit ends after the first '.', '?' or '!' (the mark is kept), or just before a later
    // switch if that comes first. For "Hi. Yo" the first unit is "Hi." (end 3). The next call
    // starts at 4 and waits with -2 until input ends, then takes "Yo" to the end.
    size_t end = t.find_first_of(".?!", start);
    const size_t esc = t.find(kSwitch, start + 1);
    if (esc != std::string::npos && (end == std::string::npos || esc < end))
        end = esc;
    else if (end != std::string::npos)
        ++end;
    if (end == std::string::npos) {
        if (!in->ended) return -2;
        end = t.size();
    }
    // The failing unit is still consumed, so the next call moves past it.
    if (t.substr(start, end - start).find("#fail") != std::string::npos) {
        in->cut = end;
        return -1;
    }
    return textMessage(*in, start, end, msg, chain);
}

// Accepts a valid handle but keeps the resources given at open.
VC_EXPORT int32_t stdSetResources(int32_t handle, TppResourceFn const*, const TppUserData*, int32_t) {
    return find(handle) ? 0 : -1;
}

VC_EXPORT const char* stdVers() { return "scripted test preprocessor"; }

VC_MODULE_EXPORTS({1, "stdClose", reinterpret_cast<void*>(&stdClose)},
                  {2, "stdCommand", reinterpret_cast<void*>(&stdCommand)},
                  {3, "stdGetMessage", reinterpret_cast<void*>(&stdGetMessage)},
                  {4, "stdOpen", reinterpret_cast<void*>(&stdOpen)},
                  {5, "stdSetResources", reinterpret_cast<void*>(&stdSetResources)},
                  {6, "stdVers", reinterpret_cast<void*>(&stdVers)})

/*
 * Keeps a growable, NUL-terminated text buffer with a read position and a state: 0 and 1 mean more
 * text may arrive, and 2 means the text is complete. SdkLibQueueTextInto appends or replaces text
 * according to the chunk kind, may call the caller's reset callback, and updates the state.
 * SdkLibTppReadInput drains unread bytes and uses the state to tell a finished queue from one
 * awaiting more. Init must run first, and Free releases the buffer but keeps the state.
 */
#include "lce/text_queue.h"

#include <cstdlib>
#include <cstring>

void SdkLibQueueInit(SdkLibTextQueue* q) {
    *q = SdkLibTextQueue{};
    q->state = 2;
}

void SdkLibQueueFree(SdkLibTextQueue* q) {
    free(q->data);
    // The state is saved before the reset so the queue stays open or closed across the release.
    int32_t state = q->state;
    *q = SdkLibTextQueue{};
    q->state = state;
}

// The buffer and capacity are kept, so the next append reuses them.
void SdkLibQueueEmpty(SdkLibTextQueue* q) {
    q->readPos = 0;
    q->length = 0;
}

int32_t SdkLibQueueAppend(SdkLibTextQueue* q, const char* text, uint32_t length) {
    // Compaction happens only when the consumed prefix is at least as long as the new text, for
    // example readPos 10 with a 6-byte append.
    if (q->readPos >= length && q->readPos > 0) {
        // Move the unread text to the front before growing.
        memmove(q->data, q->data + q->readPos, q->length - q->readPos);
        q->length -= q->readPos;
        q->readPos = 0;
    }
    const uint64_t needed = uint64_t(q->length) + length + 1;
    // The +1 leaves room for the terminator. With capacity 16 and length 10, a 6-byte append needs
    // 17 bytes and grows the buffer to exactly that.
    if (uint64_t(q->capacity) - q->length <= length) {
        // On size overflow or realloc failure, -10 is returned and the old buffer and its contents
        // stay as they were.
        if (needed > INT32_MAX) return -10;
        char* grown = static_cast<char*>(realloc(q->data, needed));
        if (!grown) return -10;
        q->data = grown;
        q->capacity = static_cast<int32_t>(needed);
    }
    memcpy(q->data + q->length, text, length);
    q->length += length;
    q->data[q->length] = '\0';
    return 0;
}

int32_t SdkLibQueueTextInto(SdkLibTextQueue* q, const char* text, int32_t length, int32_t kind,
                            SdkLibResetFn sendReset, void* user) {
    const bool open = q->state == 0 || q->state == 1;
    // An empty chunk only closes an open queue when it has the end kind; every other empty chunk
    // gets -4.
    if (length == 0) {
        if (kind == kQueueEnd && open) {
            q->state = 2;
            return 0;
        }
        return -4;
    }
    // Null text or a negative length returns 0 without touching the queue.
    if (!text || length < 0) return 0;
    const auto n = static_cast<uint32_t>(length);
    if (kind == kQueueComplete) {
        SdkLibQueueEmpty(q);
        if (sendReset) sendReset(user);
        if (int32_t r = SdkLibQueueAppend(q, text, n); r != 0) return r;
        q->state = 2;
    } else if (kind == kQueueEnd && open) {
        if (int32_t r = SdkLibQueueAppend(q, text, n); r != 0) return r;
        q->state = 2;
    } else if (kind == kQueueNew || (kind == kQueueMore && q->state == 2)) {
        SdkLibQueueEmpty(q);
        if (int32_t r = SdkLibQueueAppend(q, text, n); r != 0) return r;
        // Here the reset callback runs only after the append succeeds, whereas the complete kind
        // calls it before appending.
        if (sendReset) sendReset(user);
        q->state = 1;
    } else if (kind == kQueueMore && open) {
        if (int32_t r = SdkLibQueueAppend(q, text, n); r != 0) return r;
        q->state = 0;
    }
    // Kinds that match no branch, such as an end chunk on a closed queue, change nothing and still
    // return 0.
    return 0;
}

int32_t SdkLibTppReadInput(SdkLibTextQueue* q, char* buffer, uint32_t* length) {
    if (!q || !length) return -2;
    uint32_t unread = q->length > q->readPos ? q->length - q->readPos : 0;
    if (unread == 0) {
        *length = 0;
        // -5 means a drained, complete queue; -2 means empty for now, and also covers a null
        // argument.
        return q->state == 2 ? -5 : -2;
    }
    uint32_t n = *length < unread ? *length : unread;
    // A null buffer still advances readPos, so the bytes are skipped rather than kept.
    if (n && buffer) memcpy(buffer, q->data + q->readPos, n);
    q->readPos += n;
    *length = n;
    return 0;
}

#pragma once
// The core's queue of input text, read by the text preprocessor through its
// read-input resource.
#include <cstdint>

struct SdkLibTextQueue {
    char* data;
    uint32_t readPos;
    int32_t capacity;
    uint32_t length;
    int32_t state;  // 0 open after an append, 1 open after a new text, 2 ended
};

enum SdkLibQueueKind : int32_t { kQueueMore = 0, kQueueNew = 1, kQueueEnd = 2, kQueueComplete = 3 };

void SdkLibQueueInit(SdkLibTextQueue* q);
void SdkLibQueueFree(SdkLibTextQueue* q);
void SdkLibQueueEmpty(SdkLibTextQueue* q);
// Appends text; -10 when the buffer cannot grow.
int32_t SdkLibQueueAppend(SdkLibTextQueue* q, const char* text, uint32_t length);

// Queues text of a kind; sendReset asks the preprocessor to start over.
// Returns 0; -10 when out of queue memory; -4 for an empty text that needed content.
using SdkLibResetFn = void (*)(void* user);
int32_t SdkLibQueueTextInto(SdkLibTextQueue* q, const char* text, int32_t length, int32_t kind,
                            SdkLibResetFn sendReset, void* user);

// Read-input resource: copies up to *length unread characters. 0 with the
// count; with nothing unread, -5 once the text has ended, else -2.
int32_t SdkLibTppReadInput(SdkLibTextQueue* q, char* buffer, uint32_t* length);

/*
 * Maps each result code to a fixed English message for display; the returned pointers are string
 * literals that must not be freed, and any code not listed yields "unknown error".
 */
#include "udict/error.h"

const char* UDctErrorText(int code) {
    switch (code) {
    case kUDctOk: return "success";
    case kUDctNameLoaded: return "a dictionary of that name is loaded already";
    case kUDctNotLoaded: return "the dictionary is not loaded";
    case kUDctNotFound: return "word not found, or a missing or unusable word or transcription";
    // The path case comes from UDctLoadBinary, which returns this code for a path longer than
    // kUDctMaxPath.
    case kUDctNoMemory: return "out of memory, or a path of more than 84 characters";
    case kUDctReadError: return "read error or damaged data";
    case kUDctOpenError: return "cannot open the file, or its data ends early";
    case kUDctBadFormat: return "not a dictionary: bad or missing header";
    case kUDctTooManyEntries: return "more than 100000 entries";
    case kUDctWordsFull: return "the words take more than 1500000 bytes";
    case kUDctTranscriptionsFull: return "the transcriptions take more than 1500000 bytes";
    case kUDctExists: return "the word is in the dictionary already";
    case kUDctBadEngine: return "bad engine handle";
    case kUDctNoEngineSlot: return "128 engines are open";
    case kUDctListFull: return "the engine's dictionary list is full";
    case kUDctInList: return "the dictionary is in this engine already";
    case kUDctShared: return "the dictionary is shared by several engines";
    case kUDctReadOnly: return "the dictionary is read-only";
    default: return "unknown error";
    }
}

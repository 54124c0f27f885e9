#pragma once
// Compiled dictionary files for tests, written field by field in every
// version, so that tests can damage any field before writing.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "udict/loader.h"

namespace udtest {

struct Entry {
    std::string word;
    std::string record;  // the stored (encoded) transcription
};

struct Image {
    std::string version;
    std::string lineEnd = "\r\n";
    std::vector<std::string> headerLines;  // between "[Header]" and "[Data]"
    int32_t B = 0, N = 0, W = 0, T = 0;
    std::vector<std::array<int32_t, 4>> buckets;  // length, first slot, first word position, count
    std::vector<int32_t> index;
    std::string words, trans;
    std::string tail = "\n\x1A";
};

inline const char* const kVersions[] = {"UDCT-ALGO010000", "UDCT-ALGO010100", "UDCT-ALGO010200",
                                        "UDCT-ALGO010300", "UDCT-ALGO010400"};
bool IsOld(const std::string& version);  // transcription records ended by 0x05

// A consistent image of the entries (sorted into their buckets).
Image MakeImage(std::vector<Entry> entries, const std::string& version = "UDCT-ALGO010400",
                const std::string& name = "Test");
std::string Serialize(const Image& image);
// The byte offsets where the counters, buckets, index, word block and
// transcription block begin in Serialize's output.
std::array<size_t, 5> PartOffsets(const Image& image);

// The few entries most tests use: buckets 3 and 7.
std::vector<Entry> SampleEntries();

// An allocator through the hook table that counts what is live and can be
// told to fail its n-th call (allocations and resizes).
struct AllocSpy {
    static int calls;
    static int failAt;  // 0: never
    static long live;
    static void Install();
};

// Puts every hook back to its default and forgets the per-call allocator.
void ResetHooks();

}  // namespace udtest

namespace udtest {

// The entries of a loaded (split) dictionary in bucket order: word and
// stored transcription; false when a record does not fit 1029 bytes or
// leaves the block.
bool ReadEntries(int16_t id, std::vector<Entry>* out);

// An external store over an image: blobs by location, read through hook
// slots 6 and 7.
struct ExtStore {
    enum Loc : int32_t { kHeader = 11, kCounters, kBuckets, kIndex, kWords, kTrans };
    UDctExternalDescriptor desc = {};
    std::string blobs[6];
    bool describe = true;
    int32_t shortAt = 0;  // a location whose reads come back one byte short

    explicit ExtStore(const Image& m);
    void Install();  // with or without its reader
    void InstallWithoutReader();
    void Uninstall();  // the other hooks stay
};

}  // namespace udtest

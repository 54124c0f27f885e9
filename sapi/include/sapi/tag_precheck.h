#pragma once
// First pass over tagged text: drops backslash sequences that are not valid
// tags, mends words they cut in two, and keeps the text the same length.
#include <cstddef>
#include <cstdint>

namespace sapi {

class CTagPreCheck {
public:
    // All sixteen tags, for single-byte languages.
    CTagPreCheck();
    // The double-byte languages ("Japanese", "Mandarin Chinese"): no \Com.
    explicit CTagPreCheck(int);
    virtual ~CTagPreCheck() = default;

    // Checks `length` bytes of `text` in place. 1 when the check ran, 0 when
    // its work memory could not be had (the text is then as it was).
    int32_t Check(char* text, int32_t length, const char* language);

    using Validator = bool (*)(const char* body, size_t length);

private:
    struct Tag {
        char name[4];
        Validator validate;
    };
    bool valid(const char* body, size_t length) const;

    Tag tags_[16];
    int32_t tagCount_ = 0;
};

}  // namespace sapi

/*
 * A test fixture that owns one track table for the Swedish module tests: it creates the table,
 * points its sizes at kG2pElementSizesWideText, and destroys it with the fixture, which is why
 * copying is deleted. Helpers add and fill tracks through the table's Add and read them back by
 * id. A host-style track is built by growing the item array directly on the table's heap. An index
 * track of fixed-size entries stores each position offset by a base.
 */
#pragma once
// Track tables of the Swedish build for the module-table steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "g2psws/sws.h"

struct SwsTables {
    CTrackTable* t = nullptr;
    SwsTables() {
        EXPECT_EQ(CTrackTable::Create(0, kG2pHeapId, &t), kG2pOk);
        t->sizes = &kG2pElementSizesWideText;
    }
    ~SwsTables() { CTrackTable::Destroy(t); }
    SwsTables(const SwsTables&) = delete;
    SwsTables& operator=(const SwsTables&) = delete;

    G2pTrackItem* item(int32_t id) const {
        G2pTrackItem* i = nullptr;
        uint16_t cap;
        // Yields nullptr whenever Get fails, so text(id) then returns "<missing>".
        return CTrackTable::Get(t, id, &i, &cap) == kG2pOk ? i : nullptr;
    }
    void text(int32_t id, const std::string& s, uint16_t capacity = kG2pSpanCapacity) {
        ASSERT_EQ(CTrackTable::Add(t, id, capacity), kG2pOk);
        std::memcpy(item(id)->data, s.data(), s.size());
        item(id)->length = uint16_t(s.size());
    }
    std::string text(int32_t id) const {
        const G2pTrackItem* i = item(id);
        return i ? std::string(static_cast<const char*>(i->data), i->length) : "<missing>";
    }
    void wide(const std::u16string& s, uint16_t capacity = kG2pSpanCapacity) {
        ASSERT_EQ(CTrackTable::Add(t, kG2pTrackWideText, capacity), kG2pOk);
        // Copies bytes but stores the length in 16-bit units: u"ab" copies 4 bytes and sets length
        // 2.
        std::memcpy(item(kG2pTrackWideText)->data, s.data(), s.size() * 2);
        item(kG2pTrackWideText)->length = uint16_t(s.size());
    }
    // A track of an id the build has no size for, as a host hands it over.
    void hostTrack(int32_t id, const std::vector<uint8_t>& bytes) {
        // Grows the item array by one pointer on the table's own heap instead of calling Add, so
        // no size is looked up for this id.
        auto** items = static_cast<G2pTrackItem**>(
            G2pHeapRealloc(t->heap, t->items, sizeof(G2pTrackItem*) * (t->count + 1u)));
        ASSERT_NE(items, nullptr);
        t->items = items;
        auto* i = static_cast<G2pTrackItem*>(G2pHeapAlloc(t->heap, sizeof(G2pTrackItem)));
        *i = G2pTrackItem{};
        i->data = G2pHeapAlloc(t->heap, bytes.size());
        std::memcpy(i->data, bytes.data(), bytes.size());
        i->id = id;
        // Capacity and length both equal the byte count.
        i->capacity = i->length = uint16_t(bytes.size());
        t->items[t->count++] = i;
    }
    // Index entries: the text description, then {kind, position, name offset}.
    struct Entry {
        uint32_t kind;
        int32_t position;
        uint32_t name;
    };
    void index(const std::vector<Entry>& entries, uint16_t textLength, int32_t base = 100) {
        // One entry more than given, since entry 0 holds the text description.
        ASSERT_EQ(CTrackTable::Add(t, kG2pTrackIndex, uint16_t(entries.size() + 1)), kG2pOk);
        auto* d = static_cast<uint8_t*>(item(kG2pTrackIndex)->data);
        std::memset(d, 0, (entries.size() + 1) * kG2pIndexEntrySize);
        auto put = [&](size_t e, int off, uint32_t v) { std::memcpy(d + e * kG2pIndexEntrySize + off, &v, 4); };
        // Entry 0 holds kind 1 at offset 0, base at offset 12 and textLength at offset 16.
        put(0, 0, 1);
        put(0, 12, uint32_t(base));
        put(0, 16, textLength);
        for (size_t e = 0; e < entries.size(); ++e) {
            put(e + 1, 0, entries[e].kind);
            // Positions are stored as base plus position: position 5 with base 100 stores 105.
            put(e + 1, 12, uint32_t(base + entries[e].position));
            put(e + 1, 20, entries[e].name);
        }
        item(kG2pTrackIndex)->length = uint16_t(entries.size() + 1);
    }
    int32_t position(size_t e) const {
        int32_t v;
        // Reads offset 12 of entry e, so position(0) returns the base itself.
        std::memcpy(&v, static_cast<const uint8_t*>(item(kG2pTrackIndex)->data) + e * kG2pIndexEntrySize + 12, 4);
        return v;
    }
};

// The unit search on the American English voice as the build makes it
// (skipped when the voices are not built).
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search_fixture.h"
#include "voicefont/file_bytes.h"

namespace {

struct RecordCloser {
    void operator()(DbMRecord* r) const { DbMClose(r); }
};
using Record = std::unique_ptr<DbMRecord, RecordCloser>;

const std::string kBin = VC_BIN_DIR;

struct Recording {
    uint16_t database = 0;  // from 0, in the order of the listing
    int32_t utterance = 0;  // from 1 within its database
    std::string synthesis;
};

std::vector<Recording> recordings() {
    std::ifstream in(kBin + "/VCENU1F1/utterances.txt", std::ios::binary);
    std::vector<Recording> v;
    std::map<std::string, uint16_t> databases;
    std::map<std::string, int32_t> counts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string number, database, text;
        Recording r;
        std::getline(f, number, '\t');
        std::getline(f, database, '\t');
        std::getline(f, text, '\t');
        std::getline(f, r.synthesis);
        if (!databases.count(database)) databases[database] = uint16_t(databases.size());
        r.database = databases[database];
        r.utterance = ++counts[database];
        v.push_back(r);
    }
    return v;
}

class UnitSearchEnu : public ::testing::Test {
protected:
    Record record;
    std::unique_ptr<vftest::SearchRig> rig;

    void SetUp() override {
        std::vector<uint8_t> probe;
        if (!voicefont::ReadFileBytes(kBin + "/ini/enu11.ini", &probe)) GTEST_SKIP() << "the voices are not built";
        record.reset(DbMOpen((kBin + "/ini").c_str(), 1, kBin.c_str(), "enu11.ini", "elv_v_11.tab"));
        ASSERT_TRUE(record);
        rig = std::make_unique<vftest::SearchRig>(record->context);
        ASSERT_NE(rig->search, nullptr);
    }

    // The items cover every position of the sentence: each starts where
    // the one before ended.
    static bool covers(const std::vector<vftest::SearchRig::Item>& items, int phonemes) {
        if (items.empty() || items.front().first != 1) return false;
        int at = 1;
        for (const auto& it : items) {
            if (it.first != at || it.count < 2) return false;
            at += it.count - 1;
        }
        return at == phonemes;
    }
};

TEST_F(UnitSearchEnu, CorpusSentencesSelectTheirOwnRecordings) {
    const std::vector<Recording> all = recordings();
    ASSERT_GE(all.size(), 10u);
    int own = 0;
    std::string report;
    for (size_t i = 0; i < 10; ++i) {
        const Recording& r = all[i * (all.size() / 10)];
        int end = 0;
        const auto items = rig->selectAll(r.synthesis, &end);
        EXPECT_EQ(end, 1) << r.synthesis;
        bool ok = !items.empty();
        for (size_t k = 0; k < items.size(); ++k) {
            const UnitRef& u = items[k].unit;
            if (u.plDatabase || u.database != r.database || u.utterance != r.utterance) ok = false;
            // Merged: no two neighbours of one search unit continue each
            // other (a search unit's last item has remaining 0).
            if (k > 0 && items[k - 1].remaining > 0 && items[k - 1].unit.utterance == u.utterance &&
                items[k - 1].unit.firstPhone + items[k - 1].unit.phoneCount == u.firstPhone + 1)
                ok = false;
        }
        if (ok) {
            ++own;
        } else {
            report += r.synthesis + " (" + std::to_string(items.size()) + " items)\n";
        }
    }
    EXPECT_GE(own, 8) << report;
}

TEST_F(UnitSearchEnu, UnrecordedPairStillHasAUnitEverywhere) {
    // The r-coloured vowel J is recorded only before r: J-l backs off to a
    // recorded pair of the same class and voicing.
    const std::string text = "#\"bJl*\"sed#<";
    int end = 0;
    const auto items = rig->selectAll(text, &end);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(covers(items, 8)) << items.size();
}

}  // namespace

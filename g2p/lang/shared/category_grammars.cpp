#include <iterator>

#include "g2plang/compound.h"

// Transition tables of the category grammars; each row is a state (its
// shortest path in the comment), "_" rejects.

namespace {

constexpr int8_t _ = -1;

// N J V A P u I p d X c l h (h: a head taken only after a noun)
constexpr G2pGrammarRow kSwsRows[] = {
    {false, { 1,  2,  3,  4,  5,  6,  7,  8,  7,  9,  7,  _,  _}},  // S0
    {true,  {10, 11, 11, 12,  7,  _,  _,  _,  _,  _,  _, 13,  7}},  // S1 N
    {true,  {14, 15, 16, 17,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S2 J
    {true,  {18,  7,  7, 16,  _,  _,  _,  _,  _,  _,  _, 19,  _}},  // S3 V
    {true,  {20, 18, 21, 16, 21,  _,  _,  _,  _,  _,  7, 22,  _}},  // S4 A
    {true,  {18,  7,  7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S5 P
    {true,  {18,  7,  _, 23,  _, 24,  _,  _,  _,  _,  _,  _,  _}},  // S6 u
    {true,  { _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S7 I
    {true,  {18,  7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S8 p
    {true,  { 7,  7,  7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S9 X
    {true,  {25,  7,  7, 16,  _,  _,  _,  _,  _,  _,  _, 26,  7}},  // S10 NN
    {true,  { 7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _, 23,  _}},  // S11 NJ
    {true,  {27,  7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S12 NA
    {false, {25,  7, 27, 17,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S13 Nl
    {true,  {28, 16,  7,  _,  _,  _,  _,  _,  _,  _,  _, 29,  7}},  // S14 JN
    {true,  { 7, 30,  _,  _,  _,  _,  _,  _,  _,  _,  _, 23,  _}},  // S15 JJ
    {true,  { 7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S16 JV
    {true,  { 7,  7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S17 JA
    {true,  { 7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _, 23,  7}},  // S18 VN
    {false, { 7,  _, 23,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S19 Vl
    {true,  {28,  7,  7,  _,  _,  _,  _,  _,  _,  _,  _, 22,  7}},  // S20 AN
    {true,  { _,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S21 AV
    {false, {28,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S22 Al
    {false, { 7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S23 uA
    {true,  { 7,  _,  _,  _,  _, 24,  _,  _,  _,  _,  _,  _,  _}},  // S24 uu
    {true,  {25,  7,  7, 16,  _,  _,  _,  _,  _,  _,  _, 31,  7}},  // S25 NNN
    {false, {25, 16,  7, 16,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S26 NNl
    {true,  { _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _, 23,  7}},  // S27 NAN
    {true,  {28,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _, 32,  7}},  // S28 JNN
    {false, {28, 33,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S29 JNl
    {true,  { _, 30,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S30 JJJ
    {false, {25,  7,  7, 16,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S31 NNNl
    {false, {28,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S32 JNNl
    {true,  { 7,  7,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _}},  // S33 JNlJ
};

// N J V P S L
constexpr G2pGrammarRow kDubRows[] = {
    {false, { 1,  2,  3,  4,  5,  _}},  // S0
    {true,  { 6,  7,  7,  8,  9, 10}},  // S1 N
    {true,  {11, 12, 11, 13,  _,  _}},  // S2 J
    {true,  {14,  _, 15, 16,  _, 17}},  // S3 V
    {false, {18, 19, 14,  4,  _,  _}},  // S4 P
    {false, {14,  _,  _,  _, 20, 17}},  // S5 S
    {true,  { 6, 13, 12,  8,  _,  8}},  // S6 NN
    {true,  {12,  _,  _, 13,  _,  _}},  // S7 NJ
    {false, {18,  _, 12,  8,  _,  _}},  // S8 NP
    {false, { _, 12,  _,  _,  9,  _}},  // S9 NS
    {false, {18,  _,  7,  8,  _,  _}},  // S10 NL
    {true,  {11,  _,  _,  _,  _,  _}},  // S11 JN
    {true,  { _,  _,  _,  _,  _,  _}},  // S12 JJ
    {false, {12,  _,  _, 13,  _,  _}},  // S13 JP
    {true,  {14,  _,  _,  _,  _, 17}},  // S14 VN
    {true,  {12,  _, 15, 16,  _, 17}},  // S15 VV
    {false, {12,  _, 12, 16,  _,  _}},  // S16 VP
    {false, {12,  _,  _,  _,  _,  _}},  // S17 VL
    {true,  {18,  _,  _, 21,  _, 21}},  // S18 PN
    {false, {11,  _,  _,  _,  _,  _}},  // S19 PJ
    {false, { _,  _,  _,  _, 20, 17}},  // S20 SS
    {false, {18,  _,  _, 21,  _,  _}},  // S21 PNP
};

// N F L P S W (any other)
constexpr G2pGrammarRow kGedRows[] = {
    {false, { 1,  _,  _,  2,  _,  _,  _}},  // S0
    {true,  { 3,  4,  5,  5,  4,  4,  5}},  // S1 N
    {false, { _,  _,  _,  6,  _,  _,  _}},  // S2 P
    {true,  { 7,  4,  8,  5,  9,  4,  5}},  // S3 NN
    {true,  {10, 11, 11, 11, 11, 11, 11}},  // S4 NF
    {true,  {11, 11, 11, 11, 11, 11, 11}},  // S5 NL
    {true,  {12,  5,  8,  5,  5,  5,  5}},  // S6 PP
    {true,  { 7,  4,  5,  5,  4,  4,  5}},  // S7 NNN
    {true,  { 9, 11, 11, 11, 11, 11, 11}},  // S8 NNL
    {true,  { 9,  5,  5,  5,  5,  5,  5}},  // S9 NNS
    {true,  {13, 14, 14, 14, 14, 14, 14}},  // S10 NFN
    {true,  {14, 14, 14, 14, 14, 14, 14}},  // S11 NFF
    {true,  {15,  5,  5,  5,  5,  5,  5}},  // S12 PPN
    {true,  { 5,  5,  5,  5,  5,  5,  5}},  // S13 NFNN
    {true,  {16, 16, 16, 16, 16, 16, 16}},  // S14 NFNF
    {true,  { 9,  5,  5,  5, 17,  5,  5}},  // S15 PPNN
    {true,  { _,  _,  _,  _,  _,  _,  _}},  // S16 NFNFN
    {true,  {18,  5,  5,  5,  5,  5,  5}},  // S17 PPNNS
    {true,  {17, 11, 11, 11, 11, 11, 11}},  // S18 PPNNSN
};

}  // namespace

const G2pCategoryGrammar kG2pSwsGrammar = {"NJVAPuIpdXclh", false, kSwsRows, int(std::size(kSwsRows))};
const G2pCategoryGrammar kG2pDubGrammar = {"NJVPSL", false, kDubRows, int(std::size(kDubRows))};
const G2pCategoryGrammar kG2pGedGrammar = {"NFLPSW", true, kGedRows, int(std::size(kGedRows))};

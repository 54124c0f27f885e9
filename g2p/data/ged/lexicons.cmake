# The words of the German word list that the rules transcribe otherwise
# than the phonemizer, shortest first: the tree lexicon 5, then the word
# lexicon 2 (at most 255 words of one length). The rule program asks both
# before the compound decomposition. The 4000 words of the tree keep the
# build (every word looked at is transcribed twice, under the sanitizers in
# CI) near a minute; the tree would hold some 35,000, but the words beyond
# the first 4000 are mostly compounds whose seams the phonemizer misreads
# (12,000 copied Flugzeug, Fundbüro, Feldweg with a voiced end, verreist
# with a double r, Zuschauer and Kochkurs stressed off their first part).
# The hand entries are not counted among the 4000 and the tree has no
# bound per length, so they shift no generated word out; the word lexicon's
# bound on keys of one length takes only the words the tree leaves.
# The hand entries of lex05.base (everyday English loans) come first in the
# tree; the everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_ged_lexicons LANG GED RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt
  BASE ${src}/lex05.base
  WORDLIST /usr/share/dict/ngerman MAX_WORDS 4000
  TREES 5 ${VC_BIN_DIR}/${name}/lex05.vctl
  MEMBERS 2 ${VC_BIN_DIR}/${name}/lex02.vclx)
add_dependencies(${name} g2p_ged_lexicons)

# The words of the German word list that the rules transcribe otherwise
# than the phonemizer, shortest first: the tree lexicon 5, then the word
# lexicon 2 (at most 255 words of one length). The rule program asks both
# before the compound decomposition. The 12,000 words of the tree (its
# format holds some 35,000) reach everyday words of nine letters and more
# (Kartoffel) and keep the build (every word looked at is transcribed
# twice, under the sanitizers in CI) near a minute and a half. The hand
# entries are not counted among them and the tree has no bound per length,
# so they shift no generated word out; the word lexicon's bound of 255 keys
# a length (its buckets' start bits) takes only the words the tree leaves.
# The hand entries of lex05.base (everyday English loans) come first in the
# tree; the everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_ged_lexicons LANG GED RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt
  BASE ${src}/lex05.base
  WORDLIST /usr/share/dict/ngerman MAX_WORDS 12000
  TREES 5 ${VC_BIN_DIR}/${name}/lex05.vctl
  MEMBERS 2 ${VC_BIN_DIR}/${name}/lex02.vclx)
add_dependencies(${name} g2p_ged_lexicons)

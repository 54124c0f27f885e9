# Lexicon 2, the whole words that entry 33 looks up before a word is split
# or read by the letter rules: the hand entries of lex02.base, then the
# words of the Dutch word list that the rules transcribe otherwise than the
# phonemizer, shortest first; the words lexicon 2 has no room for go on to
# lexicons 6, 8, 5 and 1, which entry 33 looks in after it.
# The everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_dub_lexicons LANG DUB RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt BASE ${src}/lex02.base
  WORDLIST /usr/share/dict/dutch
  MEMBERS 2 ${VC_BIN_DIR}/${name}/lex02.vclx 6 ${VC_BIN_DIR}/${name}/lex06.vclx
          8 ${VC_BIN_DIR}/${name}/lex08.vclx 5 ${VC_BIN_DIR}/${name}/lex05.vclx
          1 ${VC_BIN_DIR}/${name}/lex01.vclx)
add_dependencies(${name} g2p_dub_lexicons)

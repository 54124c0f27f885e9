# Lexicons 2 and 10, the words after the function words of lexicon 1: the
# hand entries of lex02.base, then the words of the Italian word list that
# the rules transcribe otherwise than the phonemizer, shortest first.
# The everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_iti_lexicons LANG ITI RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt BASE ${src}/lex02.base
  WORDLIST /usr/share/dict/italian
  MEMBERS 2 ${VC_BIN_DIR}/${name}/lex02.vclx 10 ${VC_BIN_DIR}/${name}/lex10.vclx)
add_dependencies(${name} g2p_iti_lexicons)

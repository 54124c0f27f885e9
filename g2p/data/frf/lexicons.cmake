# Lexicon 5: the entries of lex05.base, then the words of the French word
# list that the rules transcribe otherwise than the phonemizer, shortest
# first, of as many words as the generator looks at for French.
# The everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_frf_lexicons LANG FRF RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt BASE ${src}/lex05.base
  WORDLIST /usr/share/dict/french
  MEMBERS 5 ${VC_BIN_DIR}/${name}/lex05.vclx)
add_dependencies(${name} g2p_frf_lexicons)

# Lexicon 12: the hand entries of lex12.base, then the words of the Spanish
# word list that the rules transcribe otherwise than the phonemizer,
# shortest first.
# The everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_spe_lexicons LANG SPE RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt BASE ${src}/lex12.base
  WORDLIST /usr/share/dict/spanish
  MEMBERS 12 ${VC_BIN_DIR}/${name}/lex12.vclx)
add_dependencies(${name} g2p_spe_lexicons)

# Lexicon 2, the word lexicon that the rule program asks before the compound
# decomposition: the words of the German word list that the rules
# transcribe otherwise than the phonemizer, shortest first.
vc_lexgen(TARGET g2p_ged_lexicons LANG GED RULEDIR ${VC_BIN_DIR}/${name} BASE ${src}/lex02.base
  WORDLIST /usr/share/dict/ngerman
  MEMBERS 2 ${VC_BIN_DIR}/${name}/lex02.vclx)
add_dependencies(${name} g2p_ged_lexicons)

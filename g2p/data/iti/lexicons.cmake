# Lexicon 2, the words after the function words of lexicon 1: the hand
# entries of lex02.base, then the words of the Italian word list that the
# rules transcribe otherwise than the phonemizer.
vc_lexgen(g2p_iti_lexicons ITI ${VC_BIN_DIR}/${name} ${src}/lex02.base /usr/share/dict/italian UTF-8
  ${VC_BIN_DIR}/${name}/lex02.vclx)
add_dependencies(${name} g2p_iti_lexicons)

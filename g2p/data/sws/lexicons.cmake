# Lexicon 3, the whole words that procedure 33 looks up before the
# decomposition and the letter rules: the words of the Swedish word list
# (ISO-8859-1) that the rules transcribe otherwise than the phonemizer,
# shortest first. The generator reads each word with the rule modules and
# the seams of lexicon 9, as the module does, but without the lexicon 3 of
# an earlier build (README).
# 16000 words fill the tree (a few more do not fit); every word looked at
# is transcribed twice, which under the sanitizers in CI takes some minutes
# of one core.
# The everyday words of common.txt are looked at before the others.
vc_lexgen(TARGET g2p_sws_lexicons LANG SWS RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt BASE ${src}/lex03.base
  WORDLIST /usr/share/dict/swedish LATIN1 MAX_WORDS 16000
  TREES 3 ${VC_BIN_DIR}/${name}/lex03.vctl DEPENDS ${VC_BIN_DIR}/${name}/lex09.vctl)
add_dependencies(${name} g2p_sws_lexicons)

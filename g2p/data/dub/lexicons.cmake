# Lexicon 9, the compound parts: the hand-written parts (lex09.base), the
# everyday nouns of nouns.txt and the nouns that begin or end at least 3
# compounds of the Dutch word list (vcdubparts).
set(dub_wordlist /usr/share/dict/dutch)
set(dub_wordlist_dep "")
if(EXISTS ${dub_wordlist})
  set(dub_wordlist_dep ${dub_wordlist})
endif()
set(dub_parts_src ${CMAKE_CURRENT_BINARY_DIR}/dub_lex09.vcl)
set(dub_parts ${VC_BIN_DIR}/${name}/lex09.vclx)
vc_tool(dub_finder vcdubparts)
vc_tool(dub_packer vclexpack)
add_custom_command(OUTPUT ${dub_parts}
  COMMAND ${dub_finder} ${dub_wordlist} 3 ${src}/lex09.base ${src}/nouns.txt ${dub_parts_src}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VC_BIN_DIR}/${name}
  COMMAND ${dub_packer} -o ${dub_parts} ${dub_parts_src}
  DEPENDS ${dub_finder_DEPENDS} ${dub_packer_DEPENDS} ${dub_wordlist_dep} ${src}/lex09.base ${src}/nouns.txt
  VERBATIM)
add_custom_target(g2p_dub_parts DEPENDS ${dub_parts})
add_dependencies(${name} g2p_dub_parts)
# Lexicon 2, the whole words that entry 33 looks up before a word is split
# or read by the letter rules: the hand entries of lex02.base, then the
# words of the Dutch word list that the rules transcribe otherwise than the
# phonemizer, shortest first; the words lexicon 2 has no room for go on to
# lexicons 6, 8, 5 and 1, which entry 33 looks in after it.
# The everyday words of common.txt are looked at before the others. A
# compound lexicon 9 splits gets no entry: the split reads it.
vc_lexgen(TARGET g2p_dub_lexicons LANG DUB RULEDIR ${VC_BIN_DIR}/${name} COMMON ${src}/common.txt BASE ${src}/lex02.base
  WORDLIST /usr/share/dict/dutch
  MEMBERS 2 ${VC_BIN_DIR}/${name}/lex02.vclx 6 ${VC_BIN_DIR}/${name}/lex06.vclx
          8 ${VC_BIN_DIR}/${name}/lex08.vclx 5 ${VC_BIN_DIR}/${name}/lex05.vclx
          1 ${VC_BIN_DIR}/${name}/lex01.vclx
  DEPENDS ${dub_parts})
add_dependencies(${name} g2p_dub_lexicons)

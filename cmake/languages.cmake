# The kit's languages, in the order the kit lists them. Adding a language is
# one line here and the language's own folders (g2p/README.md says which).
#
# vc_language(CODE NAME name ISO code SHORT name [VOICE] [LEXGEN PROSE min heldout]
#             [PREPROC classid options...])
#   NAME    the language's name in the registry and the engines ("Belgian Dutch")
#   ISO     its two-letter code, SHORT its everyday name; both are aliases
#           the tools take for the language
#   VOICE   it has a voice font, VC<CODE>1F1, from voicefont/data/<code>
#   LEXGEN  its letter-to-sound rules are measured against the phonemizer and
#           its word lexicons generated (library vcg2p<code>, and
#           tools/vclexgen/lang_<code>.cpp); PROSE gives the share of words
#           (in %) the module must read alike on tools/vcg2peval/prose/<CODE>.txt
#           and on <CODE>-heldout.txt
#   PREPROC its text preprocessor VC<CODE>T10 is the shared scanner with the
#           word lists of preproc/data/<code>: the module's class id, then
#           READINGS (numbers and the like read as words) and the packing
#           options of its abbreviations (ABBREV ...); last on the line.
#           Without it the language's preprocessor has a folder of its own.
vc_language(ENU NAME "American English" ISO en SHORT English VOICE
  PREPROC "{168B39D0-4A7F-11d3-9B69-00A0C967A2D1}" ABBREV --max-key 7 --code-bits 6)
vc_language(ITI NAME Italian ISO it SHORT Italian VOICE LEXGEN PROSE 99.5 99)
vc_language(SWS NAME Swedish ISO sv SHORT Swedish VOICE LEXGEN PROSE 91.5 93.1)
vc_language(FRF NAME French ISO fr SHORT French VOICE LEXGEN PROSE 98.4 99.5
  PREPROC "{278AF270-87B7-11d3-9BAE-00A0C967A2D1}" READINGS ABBREV --max-key 10 --code-bits 6)
vc_language(GED NAME German ISO de SHORT German LEXGEN PROSE 98.7 97.8
  PREPROC "{73AFBDB0-87BC-11d3-9BAE-00A0C967A2D1}" READINGS ABBREV --max-key 13 --code-bits 7)
vc_language(SPE NAME Spanish ISO es SHORT Spanish VOICE LEXGEN PROSE 100 100
  PREPROC "{2800CDE0-C9BD-11d3-9BF2-00A0C967A2D1}" READINGS ABBREV --max-key 8 --code-bits 6)
vc_language(DUB NAME "Belgian Dutch" ISO nl SHORT Dutch VOICE LEXGEN PROSE 97.7 96.9
  PREPROC "{E9B057E0-C9C1-11d3-9BF2-00A0C967A2D1}" READINGS ABBREV --max-key 11 --code-bits 6)

# The kit's languages, in the order the kit lists them. Adding a language is
# one line here and the language's own folders (g2p/README.md says which).
#
# vc_language(CODE NAME name ISO code SHORT name [VOICE] [LEXGEN PROSE min heldout])
#   NAME   the language's name in the registry and the engines ("Belgian Dutch")
#   ISO    its two-letter code, SHORT its everyday name; both are aliases
#          the tools take for the language
#   VOICE  it has a voice font, VC<CODE>1F1, from voicefont/data/<code>
#   LEXGEN its letter-to-sound rules are measured against the phonemizer and
#          its word lexicons generated (library vcg2p<code>, and
#          tools/vclexgen/lang_<code>.cpp); PROSE gives the share of words
#          (in %) the module must read alike on tools/vcg2peval/prose/<CODE>.txt
#          and on <CODE>-heldout.txt
vc_language(ENU NAME "American English" ISO en SHORT English VOICE)
vc_language(ITI NAME Italian ISO it SHORT Italian VOICE LEXGEN PROSE 97 97)
vc_language(SWS NAME Swedish ISO sv SHORT Swedish VOICE LEXGEN PROSE 97 92)
vc_language(FRF NAME French ISO fr SHORT French VOICE LEXGEN PROSE 97 97)
vc_language(GED NAME German ISO de SHORT German LEXGEN PROSE 97 94)
vc_language(SPE NAME Spanish ISO es SHORT Spanish VOICE LEXGEN PROSE 97 99)
vc_language(DUB NAME "Belgian Dutch" ISO nl SHORT Dutch VOICE LEXGEN PROSE 97 96)

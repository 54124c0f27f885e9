# Prefixes: the prefix and '+'.
member 7
anti	anti+
super	super+
pre	pre+

# Acronyms and province codes; the names are framed by code 16.
member 12
MI\x9D	\x10mi-'la-no\x10	N
TO\x9D	\x10to-'ri-no\x10	N
\x10A	a	X
ONU	'o-nu	N

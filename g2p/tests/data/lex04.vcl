# Abbreviations.
member 4
cc	tSen-'ti-me-tri-'ku-bi-tSi	N
kg	ki-'lo-gram-mi	N
ecc.	ek-'tSe-te-ra	X

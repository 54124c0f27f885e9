# Single characters.
member 8
.	'pun-to	N
\x85	a	E
b	'bi	N

# Function words, demonstration list.
member 1
la	la	R	
il	il	R	
di	di	E	
nel	nel	E	

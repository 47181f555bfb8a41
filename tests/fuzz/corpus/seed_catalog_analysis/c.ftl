hello = a
hello = b

@a = { b }
b = { a }
---Da = A

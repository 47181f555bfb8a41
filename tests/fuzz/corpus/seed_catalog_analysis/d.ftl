# @param {Int} $n
m = { $n }

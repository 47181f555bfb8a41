# @param {int} $count - Items
items = { $count ->
    [one] One
   *[other] { NUMBER($count, style: "a)b") } { -brand }
}
    .title = { welcome.title }
-brand = Zelto

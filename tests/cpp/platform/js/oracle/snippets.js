// One snippet per block, blocks separated by lines holding only "//---".
// Each is checked with `node --check` as a module; valid and invalid ones mix.
var a = 1;
//---
let [x, , y = 2, ...rest] = arr;
//---
const {a, b: {c}, d = 1, ...e} = obj;
//---
const x;
//---
let x = 1; let x = 2;
//---
var x; let x;
//---
let x; { var x; }
//---
{ let x; { var x; } }
//---
function f() {} function f() {}
//---
function g() { function f() {} function f() {} var f; }
//---
function f(a, a) {}
//---
(a, a) => 1
//---
function f(a) { let a; }
//---
function f(a) { var a; }
//---
try {} catch (e) { var e; }
//---
try {} catch (e) { let e; }
//---
try {} catch ([e]) { var e; }
//---
try {} catch { }
//---
try {} finally {}
//---
try {}
//---
x = 010;
//---
x = 08;
//---
x = "\01";
//---
x = "\0";
//---
x = "\8";
//---
x = 0o17 + 0b101 + 0x1F + 1_000_000 + 1e-7 + .5 + 5. + 0.0;
//---
x = 1__0;
//---
x = 1_;
//---
x = 0_1;
//---
x = 10n + 0x1Fn + 0b1n;
//---
x = 1.5n;
//---
x = 3in [];
//---
x = 3 in [];
//---
x = 1e;
//---
with (a) {}
//---
delete x;
//---
delete x.y;
//---
delete (x);
//---
eval = 1;
//---
arguments = 1;
//---
function f() { arguments = 1; }
//---
let eval = 1;
//---
var yield = 1;
//---
var await = 1;
//---
var let = 1;
//---
var static = 1;
//---
var implements = 1;
//---
var async = 1; async = 2;
//---
var of = 1, get = 2, set = 3, from = 4, as = 5, target = 6, meta = 7;
//---
await x;
//---
await 1 + await 2;
//---
function f() { await x; }
//---
async function f() { await x; }
//---
async function f() { function g() { await x; } }
//---
async function f() { (a = await x) => a; }
//---
async function f() { async (a = await x) => a; }
//---
function* g() { yield; yield 1; yield* h(); }
//---
function* g() { (a = yield) => a; }
//---
function* g(a = yield) {}
//---
function g() { yield 1; }
//---
function* g() { function h() { yield 1; } }
//---
async function* g() { for await (const x of y) yield x; }
//---
for await (const x of y) {}
//---
function f() { for await (const x of y) {} }
//---
for await (const x in y) {}
//---
for (let i = 0; i < 10; i++) { if (i) continue; else break; }
//---
for (const x of xs) {}
//---
for (const x in xs) {}
//---
for (var x = 1 in xs) {}
//---
for (let x = 1 of xs) {}
//---
for (let x, y of xs) {}
//---
for (x of y) ;
//---
for ([a, b] of pairs) ;
//---
for ({a} of pairs) ;
//---
for (a.b of c) ;
//---
for (f() of c) ;
//---
for (let of of xs) ;
//---
for (async of xs) ;
//---
for (let in xs) ;
//---
for (;;) break;
//---
for (const x;;) ;
//---
while (true) { break; }
//---
do x++; while (x < 10)
//---
do x++ while (x < 10)
//---
break;
//---
continue;
//---
l: for (;;) { continue l; }
//---
l: { break l; }
//---
l: { continue l; }
//---
l: l: ;
//---
l: { } l: { }
//---
a: b: c: while (1) break a;
//---
l: function f() {}
//---
if (a) function f() {}
//---
if (a) let x = 1;
//---
if (a) var x = 1;
//---
while (a) class C {}
//---
if (a) b; else c;
//---
switch (x) { case 1: let y; break; default: }
//---
switch (x) { case 1: let y; case 2: let y; }
//---
switch (x) { default: default: }
//---
return;
//---
function f() { return }
//---
throw
new Error();
//---
throw new Error();
//---
a
++b
//---
a
++
b
//---
let x = a
(b)
//---
let x = 1
let y = 2
//---
x = a ? b : c ? d : e;
//---
x = a ?? b;
//---
x = a ?? b || c;
//---
x = a || b ?? c;
//---
x = (a || b) ?? c;
//---
x = a && (b ?? c);
//---
x = -a ** 2;
//---
x = (-a) ** 2;
//---
x = a ** -b;
//---
x = 2 ** 3 ** 2;
//---
async function f() { return await a ** 2; }
//---
x = typeof a ** 2;
//---
x = a?.b?.[c]?.(d);
//---
x = a?.b = 1;
//---
x = new a?.b();
//---
x = a?.b`t`;
//---
x = a?.3:1;
//---
x = a?.b.c(d)?.e;
//---
x = `a${b}c${d}e`;
//---
x = `\u{61}\x62\n`;
//---
x = `\unicode`;
//---
x = tag`\unicode`;
//---
x = `${`${`nested`}`}`;
//---
x = `unterminated;
//---
x = /ab+c/gi;
//---
x = /[/]/;
//---
x = /a/gg;
//---
x = /a/x;
//---
x = /(/;
//---
x = /a{2,1}/;
//---
x = /a{1,2}/;
//---
x = /{/;
//---
x = /{/u;
//---
x = /]/;
//---
x = /]/u;
//---
x = /*a/;
//---
x = /a**/;
//---
x = /(?<n>a)\k<n>/;
//---
x = /(?<n>a)(?<n>b)/;
//---
x = /\k<n>/;
//---
x = /\k<n>/u;
//---
x = /(?<n>a)\k<m>/;
//---
x = /\p{L}/u;
//---
x = /\p{L}/;
//---
x = /[\p{L}--[a-z]]/v;
//---
x = /[a-z&&[aeiou]]/v;
//---
x = /(?=a)*/;
//---
x = /(?=a)*/u;
//---
x = /(?<=a)*/;
//---
x = /\1(a)/;
//---
x = /\2(a)/u;
//---
x = /[z-a]/;
//---
x = /[\d-a]/;
//---
x = /[\d-a]/u;
//---
x = /\c/;
//---
x = /\c/u;
//---
x = /\-/u;
//---
x = /(?:a|b)+?/y;
//---
x = /a/uv;
//---
x = /(?i:a)/;
//---
x = /\u{1F600}/u;
//---
x = /\u{1F600}/;
//---
x = a / b / c;
//---
x = a
/b/g
//---
x = (a) / 2;
//---
x = [] / 2;
//---
x = {} / 2;
//---
{} /foo/
//---
x = y++ / 2;
//---
x = this / 2;
//---
if (a) /b/.test(c);
//---
x = a => b / c;
//---
x = () => {} / 1;
//---
x = () => {}
/1/g
//---
x = async () => {};
//---
x = async x => x;
//---
x = async (x, y) => { await x; };
//---
x = async
(x) => x;
//---
x = async (x)
=> x;
//---
x = async(a, b);
//---
x = async;
//---
x = async in y;
//---
x = async instanceof Y;
//---
x = (a, b) => a + b;
//---
x = (a, b,) => a + b;
//---
x = (a, ...b) => b;
//---
x = (...b,) => b;
//---
x = (a, ...b, c) => b;
//---
x = ([a, b] = [1, 2], {c} = {}) => a;
//---
x = ((a)) => a;
//---
x = (a.b) => 1;
//---
x = ({a = 1}) => a;
//---
x = ({a = 1});
//---
({a = 1} = {});
//---
({a: {b = 1}} = {});
//---
[{a = 1}] = [];
//---
({a = 1}, {b = 2}) => 1;
//---
x = { a = 1 };
//---
x = ()
=> 1;
//---
x = ();
//---
x = (a,);
//---
x = (...a);
//---
[a, b] = [b, a];
//---
[a.b, c[0]] = d;
//---
[(a)] = b;
//---
[(a.b)] = c;
//---
[({a})] = b;
//---
({a: (b)} = c);
//---
({a: (b.c)} = d);
//---
({(a)} = b);
//---
[...a, b] = c;
//---
[...a,] = c;
//---
({...a, b} = c);
//---
({...{a}} = c);
//---
[...[a]] = c;
//---
[...a = 1] = c;
//---
(a) = 1;
//---
(a.b) = 1;
//---
({a}) = 1;
//---
([a]) = 1;
//---
a + 1 = 2;
//---
f() = 1;
//---
a++ = 1;
//---
++a++;
//---
++(a);
//---
++a.b;
//---
(a, b) = 1;
//---
a += 1; a -= 1; a **= 2; a ||= b; a &&= c; a ??= d; a >>>= 1;
//---
[a] += 1;
//---
({a} += 1);
//---
x = { a, b: 1, [c]: 2, d() {}, get e() { return 1 }, set e(v) {}, async f() {}, *g() {}, async *h() {}, ...i };
//---
x = { get a(b) {} };
//---
x = { set a() {} };
//---
x = { set a(...b) {} };
//---
x = { __proto__: a, __proto__: b };
//---
x = { __proto__: a, "__proto__": b };
//---
x = { __proto__: a, __proto__ };
//---
x = { __proto__: a, ["__proto__"]: b };
//---
({ __proto__: a, __proto__: b } = c);
//---
x = { if: 1, class: 2, new: 3, typeof: 4 };
//---
x = { if };
//---
x = { await };
//---
x = { "a" };
//---
x = { 1: a, 0x2: b, 1n: c, "d": e };
//---
x = { async
f() {} };
//---
x = { get
a() {} };
//---
x = { a() { super.b(); } };
//---
x = { a: function() { super.b(); } };
//---
x = { a() { super(); } };
//---
function f() { super.x; }
//---
class A { constructor() { super(); } }
//---
class A extends B { constructor() { super(); } }
//---
class A extends B { m() { super(); } }
//---
class A extends B { m() { super.m(); } }
//---
class A extends B { x = super.x; static { super.y; } }
//---
class A { constructor() {} constructor() {} }
//---
class A { get constructor() {} }
//---
class A { *constructor() {} }
//---
class A { async constructor() {} }
//---
class A { static constructor() {} }
//---
class A { constructor = 1; }
//---
class A { static prototype() {} }
//---
class A { static prototype = 1; }
//---
class A { prototype() {} }
//---
class A { "constructor"() {} }
//---
class A { ["constructor"]() {} }
//---
class A { #a; #b = 1; static #c; #d() {} get #e() {} set #e(v) {} static m(o) { return #a in o; } }
//---
class A { #a; #a; }
//---
class A { get #a() {} get #a() {} }
//---
class A { get #a() {} static set #a(v) {} }
//---
class A { m() { this.#x; } }
//---
class A { #x; m() { class B { n() { this.#x; } } } }
//---
this.#x;
//---
class A { #constructor() {} }
//---
class A { #x; m() { delete this.#x; } }
//---
class A { #x; m() { return this?.#x; } }
//---
class A { #x; m() { return #x; } }
//---
class A { #x; m() { return #x in this; } }
//---
class A { #x; m() { return #x + 1; } }
//---
class A { static { var x; let y; } static { await; } }
//---
class A { static { return; } }
//---
class A { static { arguments; } }
//---
class A { x = arguments; }
//---
class A { x = () => arguments; }
//---
class A { x = function() { arguments; }; }
//---
class A { static async *m() {} static get x() {} static set x(v) {} static static() {} }
//---
class A { static = 1; get = 2; set = 3; async = 4; }
//---
class A { static
m() {} }
//---
class A { a
b }
//---
class A { a = 1 b = 2 }
//---
class A { 'a'() {} 1() {} [b]() {} }
//---
class A extends (B, C) {}
//---
class A extends B, C {}
//---
class { }
//---
x = class { };
//---
x = class A extends B { };
//---
class A {}; class A {}
//---
class A {}; var A;
//---
let A; class A {}
//---
class let {}
//---
class yield {}
//---
function f() { new.target; }
//---
new.target;
//---
x = () => new.target;
//---
function f() { return () => new.target; }
//---
x = import.meta.url;
//---
x = import(y);
//---
x = import(y, { with: { type: "json" } });
//---
x = import();
//---
x = new import(y);
//---
import x from "m";
//---
import * as ns from "m";
//---
import { a, b as c, default as d, "e f" as g } from "m";
//---
import x, { y } from "m";
//---
import x, * as ns from "m";
//---
import "m";
//---
import { "a" } from "m";
//---
import { a as "b" } from "m";
//---
import { default } from "m";
//---
import { if as x } from "m";
//---
import x from "m" with { type: "json" };
//---
import x from "m" with { type: "json", type: "css" };
//---
import x from "m" assert { type: "json" };
//---
import x from "m"; import x from "n";
//---
import x from "m"; var x;
//---
import { a } from "m"; import { b as a } from "n";
//---
function f() { import x from "m"; }
//---
{ import x from "m"; }
//---
import x from m;
//---
export var v = 1;
//---
export let l = 1;
//---
export const c = 1;
//---
export function f() {}
//---
export async function f() {}
//---
export function* g() {}
//---
export class C {}
//---
export default 1;
//---
export default function () {}
//---
export default function f() {}
//---
export default async function () {}
//---
export default class {}
//---
export default class C extends D {}
//---
export default x = 1;
//---
export default 1; export default 2;
//---
export { a };
//---
var a; export { a };
//---
var a; export { a as b, a as c };
//---
var a; export { a as b, a as b };
//---
var a; export { a as "b c" };
//---
var a; export { a as default };
//---
export default 1; var a; export { a as default };
//---
export { a } from "m";
//---
export { a as b, default } from "m";
//---
export { "a b" as c } from "m";
//---
export { "a b" };
//---
export { if };
//---
export { if } from "m";
//---
export * from "m";
//---
export * as ns from "m";
//---
export * as "a b" from "m";
//---
export * as ns from "m"; export * as ns from "n";
//---
var x; export { x }; export var y; export { y as x };
//---
export const { a, b: [c] } = obj;
//---
export const { a } = obj; export { b as a } from "m";
//---
export let x
//---
function f() { export var x; }
//---
export async () => {};
//---
import.meta;
//---
"use strict"; x = 1;
//---
function f(a = 1) { "use strict"; }
//---
function f(a) { "use strict"; }
//---
x = ({a}) => { "use strict"; };
//---
function f() { "\01"; }
//---
#!/usr/bin/env node
x = 1;
//---
x = 1;
#!/usr/bin/env node
//---
<!-- comment
//---
x = 1; --> comment
//---
/* unterminated
//---
x = 1; // comment
//---
x = 1; /* multi
line */ y = 2;
//---
x = "unterminated
//---
x = "a\
b";
//---
x = 'line\u2028sep';
//---
x = "\u{110000}";
//---
x = "\u{10FFFF}";
//---
x = "\u12";
//---
x = "\x4";
//---
var \u0061bc = 1;
//---
var a\u{62}c = 1;
//---
var \u0030 = 1;
//---
var \u{69}f = 1;
//---
x = { \u0069f: 1 };
//---
x = a.\u0069f;
//---
\u0061sync function f() {}
//---
var ℮ = 1;
//---
var café = 1, 名前 = 2, ĳ = 3;
//---
var $ = 1, _ = 2, $_$ = 3;
//---
x = a	+ b;
//---
x = a + b;
//---
var ⸯ = 1;
//---
x = f(...a, ...b,);
//---
x = f(,);
//---
x = f(a,,b);
//---
x = [,, a, , ...b];
//---
x = [...];
//---
x = new f;
//---
x = new new f()();
//---
x = new f.g[h]();
//---
x = new (f())();
//---
x = new f().g;
//---
x = a.b.c.d;
//---
x = a[b][c];
//---
x = a.if.class.new;
//---
x = a.#b;
//---
x = a.1;
//---
x = 1..toString();
//---
x = 1.toString();
//---
x = 1 .toString();
//---
x = void 0, typeof a, !b, ~c, -d, +e;
//---
x = a instanceof b in c;
//---
x = a < b > c <= d >= e == f != g === h !== i;
//---
x = a << b >> c >>> d;
//---
x = a & b | c ^ d;
//---
x = a && b || c;
//---
x = a, b, c;
//---
x = (a, b);
//---
x = a ? b : c;
//---
x = a ? b;
//---
x = a ? (b, c) : d;
//---
x = a ? b, c : d;
//---
x = a ? b => c : d => e;
//---
x = !function () {}();
//---
(function () {})();
//---
(function f() { f = 1; })();
//---
function () {}
//---
async function () {}
//---
function* () {}
//---
x = function* () { yield yield 1; };
//---
x = function* () { yield
1; };
//---
x = function* () { yield * 1; };
//---
x = function* () { const y = yield; };
//---
x = function* () { yield = 1; };
//---
x = function* yield() {};
//---
x = async function await() {};
//---
x = function await() {};
//---
x = { *await() {} };
//---
x = { await: 1 }.await;
//---
label: {
  break label;
}
//---
yield: ;
//---
await: ;
//---
async: ;
//---
let: ;
//---
x = 1 ++ 2;
//---
x = a++b;
//---
x = 1
++
y;
//---
x = a
?.b;
//---
x = a?.
b;
//---
debugger;
//---
;;;
//---
{}
//---
{ ; }
//---
({});
//---
({}).x;
//---
{}.x
//---
function f() {}
(1)
//---
var f = function () {}
(1)
//---
if (a) {} else if (b) {} else {}
//---
if (a) else b;
//---
x = y
=> 1
//---
x => y => z => 1;
//---
(x) => (y) => (z) => 1;
//---
x = (a => a)(1);
//---
x = a => { return a };
//---
x = a => return a;
//---
x = a => ({ b: a });
//---
x = a => { b: a };
//---
x = (a = b => c) => d;
//---
x = async a => await a;
//---
x = async (a) => await a;
//---
x = async await => 1;
//---
x = (await) => 1;
//---
x = (yield) => 1;
//---
x = (eval) => 1;
//---
x = (arguments) => 1;
//---
x = ({ eval }) => 1;
//---
x = ({ a: eval }) => 1;
//---
x = ([eval]) => 1;
//---
x = (a, b = a) => 1;
//---
x = (a = 1, b) => 1;
//---
function f(...a) {}
//---
function f(...a,) {}
//---
function f(...a = []) {}
//---
function f(...[a, b]) {}
//---
function f(a = 1, {b, c} = {}, [d] = []) {}
//---
function f({a: b = 1, ...c}) {}
//---
function f({...{a}}) {}
//---
function f({a, a}) {}
//---
function f([a, a]) {}
//---
function f(a, {b: a}) {}
//---
let [a, a] = b;
//---
var [a, a] = b;
//---
let {a, b: a} = c;
//---
const [a] = b, c = d;
//---
var a = 1, b, c = 3;
//---
let a, b, c;
//---
let = 1;
//---
let
x = 1;
//---
let [a] = [1], {b} = {b: 2};
//---
let x = 1, x = 2;
//---
const a = 1; a = 2;
//---
var undefined = 1;
//---
var NaN, Infinity;
//---
x = null + true + false;
//---
null = 1;
//---
true = 1;
//---
this = 1;
//---
x = super.y;
//---
x = () => super.y;
//---
class A { m() { return () => super.m(); } }
//---
class A extends B { constructor() { (() => super())(); } }
//---
class A extends B { constructor() { function f() { super(); } } }
//---
x = { m() { return { n() { return super.n; } }; } };
//---
x = class extends y { [super.z]() {} };
//---
function f() { return; }
//---
switch (a) { case 1: case 2: b(); break; }
//---
switch (a) { case 1: function f() {} case 2: function f() {} }
//---
switch (a) { }
//---
switch (a) { foo: }
//---
try { } catch ({ message }) { }
//---
try { } catch (e = 1) { }
//---
try { } catch (e, f) { }
//---
try { } catch (e) { function e() {} }
//---
try { } catch (e) { for (var e of x) {} }
//---
try { } catch (e) { for (var e in x) {} }
//---
try { } catch (e) { { let e; } }
//---
{ function f() {} var f; }
//---
{ function f() {} function f() {} }
//---
{ function f() {} } function f() {}
//---
{ async function f() {} function f() {} }
//---
function f() {} var f;
//---
var f; function f() {}
//---
function f() { var g; function g() {} }
//---
let f; { function f() {} }
//---
x = `${a}`;
//---
x = `${}`;
//---
x = `${a`;
//---
x = `a${b}`c`;
//---
x = a`b`;
//---
x = a`b``c`;
//---
x = new a`b`;
//---
x = `
multi
line`;
//---
x = "\u{d800}";
//---
x = '\'' + "\"";
//---
x = 'a' 'b';
//---
x = a.b?.c.d?.[e]?.(f).g;
//---
x = a?.[b]`c`;
//---
x = (a?.b).c;
//---
(a?.b) = 1;
//---
x = a?.b++;
//---
delete a?.b;
//---
x = new.target;
//---
function f() { x = new.target.y; }
//---
function f() { x = new.targets; }
//---
x = import.metas;
//---
for (let i = 0, j = 1; i < j; i++, j--) ;
//---
for (var [a, b] = [1, 2]; a; ) ;
//---
for (let [a] of b) ;
//---
for (let {a} in b) ;
//---
for (let [a] = c of b) ;
//---
for (var i, j of b) ;
//---
for (let x of a, b) ;
//---
for (x in a, b) ;
//---
for (a ? b : c in d;;) ;
//---
for ((a in b);;) ;
//---
for (x = (a in b);;) ;
//---
for (let x = (a in b); ; ) ;
//---
for (const x of [1,2]) { const x = 3; }
//---
for (let x of y) { var x; }
//---
for (let x;;) { let x; }
//---
while (1) { function f() {} }
//---
while (1) function f() {}
//---
do function f() {} while (0);
//---
x = class { static async *[Symbol.iterator]() {} };
//---
x = class { 'use strict'() {} };
//---
x = { async *[a]() { yield await b; } };
//---
async function f() { for await (x of y) ; }
//---
async function f() { await await x; }
//---
async function f() { return await; }
//---
async function f() { x = { await: 1 }; }
//---
async function f() { x = { await }; }
//---
async function f() { var await; }
//---
function* g() { var yield; }
//---
function* g() { x = { yield }; }
//---
x = function* () { yield => 1; };
//---
async function* g() { yield* await x; }
//---
x = { get() {}, set() {}, async() {}, static() {} };
//---
x = { get: 1, set: 2, async: 3 };
//---
x = { get, set, async, of };
//---
class A { get() {} set() {} static() {} async() {} }
//---
class A { async *#m() {} get #g() {} static #s() {} }
//---
class A { #m() {} #m = 1; }
//---
class A { static { this.x = 1; } }
//---
class A { static { class B { [await]() {} } } }
//---
class A { [yield] = 1 }
//---
export { x as y } from "m"; export { z as y } from "n";
//---
export default async () => {};
//---
export default (function () {});
//---
export default function () {}; export default class {}
//---
export var a; export function a() {}
//---
export function f() {} export function f() {}
//---
export { f as default }; function f() {}
//---
export { undefinedName };
//---
import { a } from "m"; export { a };
//---
import * as ns from "m"; export { ns };
//---
export { a as b } from "m"; var a;
//---
x = y /* comment
*/ ++z;
//---
a = b
/hi/g.exec(c).map(d);
//---
var x = 1 /* a */ + 2;
//---
x = <div />;
//---
x = a as B;
//---
let x: number = 1;
//---
enum E {}
//---
interface I {}
//---
x = a ? .5 : 1;
//---
x = a?.5:1;
//---
x = 1.e5 + 1.5e+5 + 1.5E-5 + 0.5e0;
//---
x = 0x;
//---
x = 0b2;
//---
x = 0o8;
//---
x = 09.5;
//---
x = 0.0000001;
//---
x = 5e1000;
//---
x = .e5;
//---
x = 1e5n;
//---
x = 0x1_F;
//---
x = 0x_1;
//---
x = 1._5;
//---
x = 1_.5;
//---
x = 1e_5;
//---
x = 00n;
//---
x = 0n;
//---
x = "\x";
//---
x = `\x`;
//---
x = String.raw`\x`;
//---
x = `\01`;
//---
x = String.raw`\01`;
//---
x = `\0`;
//---
x = '\u{}';
//---
x = a\u0062;
//---
x = \u0061;
//---
x = "💩".length + '💩';
//---
var 💩 = 1;
//---
x = a ?.(b);
//---
x = a?.(...b);
//---
x = super();
//---
x = (super.y);
//---
x = new super.y;
//---
class A extends B { m() { return new super.x(); } }
//---
x = (async function () { await 1; });
//---
x = async function* () { yield; await 1; };
//---
async () => { for await (const x of y) ; };
//---
() => { for await (const x of y) ; };
//---
x = y => { await z; };
//---
x = async y => { (await z); };
//---
x = async y => await z;
//---
x = async function () { return () => await z; };
//---
if (a) {} else function f() {}
//---
x = { a: 1, };
//---
x = { , };
//---
x = { a: 1,, b: 2 };
//---
x = [1, 2, 3,];
//---
x = { ...a, ...b };
//---
x = { ...a = b };
//---
({ ...a = b } = c);
//---
({ a: b = c } = d);
//---
({ a: b.c = d } = e);
//---
({ a: b() } = c);
//---
({ a: b?.c } = d);
//---
[a?.b] = c;
//---
[a = 1, [b] = [], {c} = {}] = d;
//---
x = [a, b] = [c, d] = e;
//---
({ [a]: b } = c);
//---
({ 1: a, "b": c } = d);
//---
({ a() {} } = b);
//---
({ get a() {} } = b);
//---
({ a: 1 } = b);
//---
[1] = a;
//---
[a + b] = c;
//---
[...a.b] = c;
//---
[...(a)] = c;
//---
[...(a.b)] = c;
//---
({ ...(a) } = c);
//---
({ ...a.b } = c);
//---
let { ...a.b } = c;
//---
let [...a.b] = c;
//---
let { a: b.c } = d;
//---
let [(a)] = b;
//---
let { a: (b) } = c;
//---
a: b: for (;;) continue a;
//---
a: b: { for (;;) continue a; }
//---
a: { b: for (;;) continue a; }
//---
a: b: while (1) { c: d: do { continue b; } while (0) }
//---
x = { get get() {}, set set(v) {}, get static() {} };
//---
class A { get; set; static; async; }
//---
class A { get
x() {} }
//---
class A { async
x() {} }
//---
class A { 'constructor' = 1 }
//---
class A { static async *[x]() {} }
//---
class A { static get static() {} }
//---
x = { 0.5: a, 1e3: b, .5: c };
//---
class A {};
//---
if (x) ; else ;
//---
import { a, } from "m";
//---
var a; export { a, };
//---
export default async
function f() {}
//---
export default (a, b);
//---
@dec class A {}
//---
x = a?.b
`t`;
//---
async function f() { function g(x = await 1) {} }
//---
x = async (x = async () => await 1) => x;
//---
x = /(?<𝒜>.)/u;
//---
x = /(?<\u{1d49c}>.)/u;
//---
x = async x
=> x;
//---
for (let.x of y) ;
//---
class A extends f() {}
//---
class A extends B { constructor() { super.x(); super(); } }
//---
x = { get [y]() {}, set [y](v) {} };
//---
x = a => {}
(b);
//---
function f() { "use strict"; 010 }
//---
x = `\01`;
//---
x = /[/;
//---
x = { async *[y]() {} };
//---
x = function* () { yield
* 1 };
//---
x = class { static { var await; } };
//---
x = class { static { let x; var x; } };
//---
x = class { static { function f() {} var f; } };
//---
class A { static { label: break label; } }
//---
for (;;) { class A { static { break; } } }
//---
x = { a: 1 }?.a;
//---
x = a?.[0]?.b?.();
//---
x = (a?.b)();
//---
x = new (a?.b)();
//---
x = a ? .1 : .2;
//---
x = a?.1:.2;
//---
x = 1 + + 1 - - 1;
//---
x = 1 +++ 1;
//---
x = 1 --- 1;
//---
x = a-->b;
//---
x = a<!--b;
//---
x = !!a ?? b;
//---
x = typeof a ?? b;
//---
x = a ?? b ?? c;
//---
x = (a ?? b) || c;
//---
x = a || (b ?? c);
//---
x = a ?? (b || c);
//---
x = async function () { for await (x of y); };
//---
async function f() { for await (let x in y); }
//---
async function f() { for await (;;); }
//---
async function f() { for await (x = 0;;); }
//---
x = { "a": 1, 'b': 2, "c"() {}, get "d"() {} };
//---
var { "a": b, 1: c, [d]: e } = f;
//---
var { a: 1 } = f;
//---
var [a.b] = c;
//---
var [a] = [1], b = a;
//---
var a = b = c;
//---
function* g() { yield yield yield; }
//---
function* g() { x = yield ? 1 : 2; }
//---
function* g() { x = (yield) ? 1 : 2; }
//---
function* g() { x = yield in y; }
//---
function* g() { for (yield in y;;); }
//---
function* g() { x = { [yield]: 1 }; }
//---
function* g() { x = class { [yield]() {} }; }
//---
function* g() { function* h(a = yield) {} }
//---
function* g() { yield\n/1/g; }
//---
x = { __proto__: 1, __proto__() {} };
//---
x = { __proto__: 1, get __proto__() {} };
//---
x = { "__proto__": 1, __proto__: 2 };
//---
({ __proto__: x, __proto__: y }) => 1;
//---
x = [{ __proto__: 1, __proto__: 2 }] = y;
//---
x = ({ __proto__: 1, __proto__: 2 });
//---
x = 0b;
//---
x = 0B1;
//---
x = 0O7;
//---
x = 0X1;
//---
x = 1E1;
//---
x = 1e+;
//---
x = 0.e1;
//---
x = 5..toString();
//---
x = 0n.toString();
//---
x = 0.0n;
//---
x = 1_2_3;
//---
x = 1__2;
//---
x = 0b1_0;
//---
x = 0b_1;
//---
x = 0x1_;
//---
x = .1_1;
//---
x = 1e1_0;
//---
x = 08.5;
//---
x = 09;
//---
var a, b; export { a as b, b as a };
//---
export { a as if } from "m";
//---
export * as default from "m";
//---
export * as default from "m"; export default 1;
//---
import * as if from "m";
//---
import if from "m";
//---
import { a as if } from "m";
//---
import a, b from "m";
//---
import * as a, { b } from "m";
//---
import { a } from "m" with {};
//---
import { a } from "m" with { type: 1 };
//---
import { a } from "m" with { "type": "json" };
//---
export { a } from "m" with { type: "json" };
//---
export * from "m" with { type: "json" };
//---
x = import("m", { with: { type: "json" } }, );
//---
x = import("m", a, b);
//---
x = import(...a);
//---
x = import.meta?.url;
//---
x = new import.meta.x();
//---
x = typeof import.meta;
//---
export default function f() {} f = 1;
//---
export default class C {} new C();
//---
export default function f() {} function f() {}
//---
export default function () {} export default function () {}
//---
export let [a, b] = c, { d } = e;
//---
export function* g() {} export { g as h };
//---
export async function* ag() {}
//---
export var x = 1, y;
//---
export const z;
//---
x = "\u{1F600}" + '\uD83D\uDE00' + "\uD83D";
//---
x = '\
';
//---
x = "\
\
";
//---
x = "a
b";
//---
x = "a b";
//---
x = 'a b';
//---
// only a comment
//---
/* only a comment */
//---

//---
   
//---
x = 1 /*
*/ ++y;
//---
x
/*
*/ ++y;
//---
x /* */ ++y;
//---
class A { #x; m(o) { return a < #x in o } }
//---
class A { #x; m(o) { return a * #x in o } }
//---
class A { #x; m(o) { return 1 + #x in o } }
//---
class A { #x; m(o) { return #x in #x in o } }
//---
class A { #x; m(o) { return #x in o in p } }
//---
class A { #x; m(o) { return a == #x in o } }
//---
class A extends () => {} {}
//---
class A extends x => x {}
//---
class A extends (x => x) {}
//---
for (x => x in y;;) ;
//---
for (let f = x => x in y;;) ;
//---
for (let f = (x => x in y);;) ;
//---
for (let f = x => { return x in y };;) ;
//---
x = /(?<𝒜>.)/;
//---
x = /(?<\uD835\uDC9C>.)\k<𝒜>/;
//---
x = /[\uD83D\uDE00-\uD83D\uDE01]/;
//---
x = /[\uD83D\uDE00-\uD83D\uDE01]/u;

// Python face of the submodule safe_eval: the one function `safe_eval`, which
// returns the sandboxed form of an expression or raises SyntaxError.
#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/module.hpp"
#include "binding/value_class.hpp"
#include "sandbox/sandbox.hpp"

namespace zelto::binding {

namespace {

// Exposes the sandbox rewriter to Python as one function. safe_eval_entry binds the single
// argument, reads it as text, runs sandbox::safe_eval on it and returns the rewritten text as a
// str; the entry itself evaluates nothing. A refusal becomes a SyntaxError with the message as its
// argument. register_safe_eval_functions publishes the function through its method definition,
// which carries the docstring given here.
constexpr const char safe_eval_doc[] = R"doc(safe_eval(source)
--

Transform a Python expression string to make it safe for evaluation.

This function takes a Python expression string and transforms it into safe code
by wrapping potentially unsafe operations (like variable access, function calls,
attribute access, etc.) with sandboxed function calls.

Every generated call passes `context`, `source` and the (start, end) UTF-8 byte
offsets of the piece of `source` it stands for before its own arguments. The code
that evaluates the result provides `context`, `source` and the functions
`variable`, `call`, `attribute`, `subscript`, `slice`, `assign`, `format`,
`template` and `interpolation`. Names bound inside the expression (lambda
parameters, comprehension targets) stay plain; the result calls no other
function and reads no attribute. A format spec that holds replacement fields
is passed, in an f-string, as a tuple `(template, *values)` whose text
`template.format(*values)` is the spec, the nested fields keeping their
conversions, specs and `=` texts there; in a t-string, as the `format` call
that the f-string whose text is the spec gives, with the spec's offsets.

**Args:**

- source (str): The Python expression string to transform.

**Returns:**

- str: The transformed Python expression as a string.

**Raises:**

- SyntaxError: If the input is not valid Python syntax or contains forbidden constructs.

**Examples:**

    >>> safe_eval("my_var + 1")
    "variable(context, source, (0, 6), 'my_var') + 1"

    >>> safe_eval("lambda x: x + my_var")
    "lambda x: x + variable(context, source, (14, 20), 'my_var')"

**Transformations:**

The following transformations are applied to make expressions safe for evaluation:

1. **Variable access** - `my_var` → `variable(context, source, (0, 6), 'my_var')`
2. **Function calls** - `f(1, *b, a=2, **c)` → `call(context, source, (0, 18), variable(context, source, (0, 1), 'f'), 1, *variable(context, source, (6, 7), 'b'), a=2, **variable(context, source, (16, 17), 'c'))`
3. **Attribute access** - `obj.attr` → `attribute(context, source, (0, 8), variable(context, source, (0, 3), 'obj'), 'attr')`
4. **Subscript access** - `obj[key]` → `subscript(context, source, (0, 8), variable(context, source, (0, 3), 'obj'), variable(context, source, (4, 7), 'key'))`
5. **Walrus operator** - `(x := value)` → `assign(context, source, (1, 11), 'x', variable(context, source, (6, 11), 'value'))`

Because of the changes above, we also need to transform:

6. **Slice notation** - `obj[1:10:2]` → `subscript(context, source, (0, 11), variable(context, source, (0, 3), 'obj'), slice(context, source, (4, 10), 1, 10, 2))`
   - Because slice syntax is valid only inside square brackets.
7. **F-strings** - `f"Hello {price!r:.2f}"` → `format(context, source, (0, 22), 'Hello {}', (variable(context, source, (9, 14), 'price'), 'r', '.2f'))`
   - To avoid issues with quote escaping and enable error reporting
8. **T-strings** - `t"Hello {name!r:>10}"` → `template(context, source, (0, 21), 'Hello ', interpolation(context, source, (8, 20), variable(context, source, (9, 13), 'name'), '', 'r', '>10'))`
   - To avoid issues with quote escaping)doc";

const char* const safe_eval_params[] = {"source"};
const ParamSpec safe_eval_spec{"safe_eval()", safe_eval_params, 1, 1, 1};

// Returns a new reference, or null with an exception set. A binding error leaves as bind_fastcall
// raised it, a conversion error is reworded to name source, and a refused expression becomes a
// SyntaxError.
PyObject* safe_eval_entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_fastcall(safe_eval_spec, args, nargs, kwnames, bound)) return nullptr;
    // A view of the argument's text, valid while the caller keeps the str alive; nothing here
    // holds it past the call.
    std::string_view source;
    if (!read_text(bound[0], source)) {
        reword_conversion_error("source");
        return nullptr;
    }
    // The rewriting builds new strings and can throw, so it runs inside guarded. The lambda states
    // its return type because one branch returns nullptr and the other a PyObject*, which could
    // not be deduced together.
    return guarded([&]() -> PyObject* {
        auto result = sandbox::safe_eval(source);
        if (!result) {
            // One argument, the message (which may hold any character of the source).
            Ref message = Ref::steal(to_py_str(result.error().message));
            // If the message itself cannot become a str, to_py_str has already set an error and
            // that one is kept. Otherwise the str becomes the exception's single argument; a tuple
            // passed here would be spread over several arguments.
            if (message) PyErr_SetObject(PyExc_SyntaxError, message.get());
            return nullptr;
        }
        // Offsets inside the result count UTF-8 bytes, as the docstring says: in "é + x" the name
        // x spans (5, 6), though it is the character at index 4.
        return to_py_str(*result);
    });
}

// The detour through void (*)() converts the four-argument function to PyCFunction without a
// function-cast warning. The METH flags tell the interpreter which signature is really behind the
// pointer, so flags and signature must change together.
PyMethodDef safe_eval_def = {"safe_eval", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&safe_eval_entry)),
                             METH_FASTCALL | METH_KEYWORDS, safe_eval_doc};

}  // namespace

bool register_safe_eval_functions(PyObject* submodule) { return add_function(submodule, &safe_eval_def); }

}  // namespace zelto::binding

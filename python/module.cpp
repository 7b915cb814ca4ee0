// The Python module ruziveduz: runs of the swarm simulation as objects, their state handed out as NumPy arrays.
#include "script/script.h"
#include "simulation.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace {

// The module's exception types, kept for the life of the process (the module holds them too).
PyObject* ErrorType = nullptr;
// A subclass of ErrorType, so `except ruziveduz.Error` catches a refused delete as well.
PyObject* ListErrorType = nullptr;
// Derived from ValueError and not from ErrorType: `except ruziveduz.Error` lets a script's stop
// pass.
PyObject* ScriptErrorType = nullptr;

// An array over data that the array itself keeps alive: the one copy is the one made from the run.
template <class T>
py::array_t<T> Owned(std::vector<T>&& data, std::vector<py::ssize_t> shape)
{
    // Moving the vector to the heap gives the elements an address that outlives this call. Until
    // the release below, the unique_ptr frees them if making the capsule throws.
    auto owner = std::make_unique<std::vector<T>>(std::move(data));
    const T* first = owner->data();
    // The deleter must cast back to exactly the type allocated above. It captures nothing, since
    // the capsule takes a plain function pointer. It runs when the last array or view that refers
    // to the capsule is gone.
    py::capsule base(owner.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
    static_cast<void>(owner.release()); // the capsule owns the data now
    // Passing base makes pybind11 refer to the memory at first instead of copying it. No strides
    // are given, so the data must lie row by row without gaps, the last index running fastest.
    return py::array_t<T>(std::move(shape), first, base);
}

// Turns the outcome of a script into Python's terms: window errors go to sys.stderr, a stop
// becomes ScriptError, and otherwise the printed text is returned. RunScript has given back its
// locks and holds the GIL again by then, so Python may be called freely here.
py::str ScriptOutput(TSimulation& sim, const std::string& text)
{
    // An interrupted script does not come back from this call: RunScript writes the errors to
    // sys.stderr itself and throws KeyboardInterrupt.
    TScriptOutcome outcome = sim.RunScript(text);
    // Written before the stop is looked at, so errors from the lines that did run are shown even
    // when a later line ends the script.
    if (!outcome.Errors.empty())
        py::module_::import("sys").attr("stderr").attr("write")(outcome.Errors);
    if (outcome.Stopped) {
        // The exception object is made by hand because line and output have to be set on it before
        // it is raised. Borrowing leaves the reference kept in ScriptErrorType untouched.
        py::object error = py::reinterpret_borrow<py::object>(ScriptErrorType)(outcome.StopMessage);
        error.attr("line") = outcome.StopLine;
        error.attr("output") = py::str(outcome.Out);
        // The order matters: error_already_set picks up the error pending in Python, so that error
        // has to be set first.
        PyErr_SetObject(ScriptErrorType, error.ptr());
        throw py::error_already_set();
    }
    return py::str(outcome.Out);
}

// Raises the same kind of ScriptError as ScriptOutput, for a caller that holds the C++ exception.
// Both attributes are set here too, so one Python handler can read line and output whichever
// function raised the error.
[[noreturn]] void RaiseScriptError(const batch::TScriptLineError& e, const std::string& output)
{
    py::object error = py::reinterpret_borrow<py::object>(ScriptErrorType)(e.what());
    error.attr("line") = e.Line;
    error.attr("output") = py::str(output);
    PyErr_SetObject(ScriptErrorType, error.ptr());
    throw py::error_already_set();
}

// Every command of a script as (line, name), read by the batch tool's reader without running any.
py::list ReadScript(const std::string& text)
{
    // The same completion of the last line as in RunScript, so both read a text alike: "tick 5" is
    // read as "tick 5\n", while an empty text stays empty and gives an empty list.
    std::istringstream in(text.empty() || text.back() == '\n' ? text : text + '\n');
    // RunLines also hands the reader its run's ppi, for a ppi line to agree with. Here there is no
    // run, so none is passed.
    batch::TScriptReader reader(in, TSimulation::ScriptName);
    batch::TScriptCommand command;
    py::list commands;
    try {
        // A ppi line is listed like other commands, although RunLines skips it when it carries out
        // a script.
        while (reader.Next(command))
            commands.append(py::make_tuple(command.Line, batch::CommandInfo(command.Kind).Name));
    } catch (const batch::TScriptLineError& e) {
        // Leaves by an exception, so the commands gathered before the bad line are dropped with
        // the list. The output is empty because nothing was run.
        RaiseScriptError(e, "");
    }
    return commands;
}

// Makes an exception class, puts it into the module and returns a reference that the caller keeps.
// The base must exist already, which fixes the order of the calls in BindExceptions.
PyObject* NewErrorType(py::module_& m, const char* name, const char* doc, PyObject* base)
{
    // PyErr_NewExceptionWithDoc requires a dotted name and takes the class's __module__ from the
    // part before the dot.
    const std::string qualified = std::string("ruziveduz.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    // A null result means that Python has already set an error; throwing it on makes the import
    // fail with that error.
    if (!type)
        throw py::error_already_set();
    m.add_object(name, py::handle(type)); // one reference for the module, one kept here
    return type;
}

void BindExceptions(py::module_& m)
{
    ErrorType = NewErrorType(m, "Error",
        "An error the program's window would show in a message box. The simulation is left as the\n"
        "window leaves it once the box is closed.",
        PyExc_RuntimeError);
    ListErrorType = NewErrorType(m, "ListError",
        "The agent list refused a change: delete() with fewer than a hundred agents. Its message is\n"
        "the program's, e.g. 'List count out of bounds (-100)'; nothing has changed.",
        ErrorType);
    ScriptErrorType = NewErrorType(m, "ScriptError",
        "run_script() met a line it cannot carry out. The message reads '<script>:LINE: what is\n"
        "wrong'; the attribute line holds LINE and output what the lines before it printed. Those\n"
        "lines took effect; the rest of the script did not run.",
        PyExc_ValueError);
    // pybind11 takes translators as plain function pointers with the pointer by value.
    py::register_exception_translator([](std::exception_ptr p) { // NOLINT(performance-unnecessary-value-param)
        // An exception that matches neither clause leaves this function again, which is how
        // pybind11 knows to try its other translators. The test of p is needed because rethrowing
        // a null exception_ptr is undefined.
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const TListError& e) {
            PyErr_SetString(ListErrorType, e.what());
        } catch (const TWindowError& e) {
            PyErr_SetString(ErrorType, e.what());
        }
    });
}

constexpr const char* ModuleDoc = R"(The RuziVeduz swarm simulation, run from Python.

Each Simulation is one whole run of the program: its window, laid out but never shown, driven
through its controls exactly as the batch tool ruziveduz-batch drives them, from random seed 0
unless another is given.
The same calls always give the same results, bit for bit, and several simulations may live side
by side, each with its own state and random sequence.

    import ruziveduz
    sim = ruziveduz.Simulation()
    for _ in range(3):
        sim.create()                # "Create Pts": a hundred agents
    sim.swarming = True
    sim.tick(500)
    st = sim.state()                # NumPy structured array, one record per agent
    print(st["vx"].mean(), sim.stats()["with_neighbours"])

Simulations may be used from several threads. tick() and run_script() let other Python threads
run while they work, and Ctrl-C stops a long one between two ticks (KeyboardInterrupt).)";

// The limits and defaults are written out as text here and in the docstrings below, while the code
// takes them from batch::DefaultPpi, batch::MinPpi, batch::MaxPpi and MaxPassThreads. A change to
// one of those constants has to be repeated in the texts.
constexpr const char* SimulationDoc = R"(One run of the RuziVeduz program, without a window system.

Simulation(ppi=120, seed=0, threads=None) starts the program as the desktop does: the window
built from its stored layout scaled to ppi pixels per inch (1 to 960), no agents, the random
numbers from seed (0, the default, is the program's own start; others are mixed so that
neighbouring seeds give unrelated runs, as ruziveduz-batch --seed and a script's seed line do).
At 120 ppi the drawing area is 800 by 600 pixels, at 96 ppi 640 by 480. threads is how many
threads its steps may use, as ruziveduz-batch --threads: None, the default, is the processors
this process may run on; the results are the same whatever the number.

The methods are the window's controls: create() and delete() click the buttons, mouse() moves
the pointer over the drawing area, attract_repel() releases the mouse over "Attract/Repel", the
properties swarming, cells and lines are the check boxes and mouse_radius and interakt_radius
the scroll bars. tick() runs the simulation as the idle window does. state(), frame(), labels()
and stats() read what the window holds; run_script() runs a ruziveduz-batch script on this run.

An error the window would show in a message box is raised as ruziveduz.Error (ListError for a
refused delete) once the call is over.)";

py::dict LabelsDict(TSimulation& sim)
{
    // One call fetches the three captions together under the locks, so they belong to the same
    // moment. The dict is built afterwards, with the GIL held again.
    const batch::TLabels labels = sim.Labels();
    py::dict d;
    d["count"] = labels.Count;
    d["mouse_radius"] = labels.MouseRadius;
    d["interakt_radius"] = labels.InteraktRadius;
    return d;
}

// A figure that does not exist is math.nan itself, so that two dicts of figures compare equal
// when they hold the same figures (Python compares the same object as equal, even NaN).
py::object StatisticObject(const TStatisticValue& value)
{
    // Counts stay Python ints. Whatever is not an int64 has to be a double, or std::get below
    // throws.
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return py::int_(*integer);
    const double real = std::get<double>(value);
    if (std::isnan(real))
        return py::module_::import("math").attr("nan");
    return py::float_(real);
}

py::dict StatsDict(TSimulation& sim)
{
    const auto values = StatisticValues(sim.Stats());
    py::dict d;
    // Names and values are paired by index alone: StatisticNames and the result of StatisticValues
    // must keep the same order and length. Collect relies on this too.
    for (std::size_t i = 0; i < StatisticCount; ++i)
        d[StatisticNames[i]] = StatisticObject(values[i]);
    return d;
}

// The rows as a pandas DataFrame with the table's columns: counts as int64, the rest as float64.
py::object Collect(TSimulation& sim, std::int64_t ticks, std::int64_t every)
{
    const py::module_ pandas = py::module_::import("pandas"); // before any step runs: no pandas, no steps
    // Rows fall on multiples of the run's own tick count, not of the steps done here. From tick 3,
    // ticks=10 and every=5 give rows at ticks 5 and 10, and the run ends at 13. An interrupt or a
    // window error throws from this call: the rows are lost, but the steps taken remain.
    const std::vector<TSwarmStatistics> rows = sim.Collect(ticks, every);
    const auto n = static_cast<py::ssize_t>(rows.size());
    // Column types come from a default-made row, so they are known even when there are no rows.
    // This relies on a figure having the same alternative in each row; otherwise std::get below
    // throws.
    const auto kinds = StatisticValues(TSwarmStatistics{});
    py::dict columns;
    for (std::size_t i = 0; i < StatisticCount; ++i) {
        if (std::holds_alternative<std::int64_t>(kinds[i])) {
            py::array_t<std::int64_t> column(n);
            // The unchecked view skips bounds and type checks per element; r staying below n, the
            // length the column was made with, is what keeps the writes inside the array.
            auto out = column.mutable_unchecked<1>();
            for (py::ssize_t r = 0; r < n; ++r)
                out(r) = std::get<std::int64_t>(StatisticValues(rows[static_cast<std::size_t>(r)])[i]);
            // A dict keeps the order of insertion, so the DataFrame's columns follow
            // StatisticNames.
            columns[StatisticNames[i]] = column;
        } else {
            // Missing figures are stored as plain NaN values; the shared math.nan object of
            // StatisticObject has no role inside a float64 column.
            py::array_t<double> column(n);
            auto out = column.mutable_unchecked<1>();
            for (py::ssize_t r = 0; r < n; ++r)
                out(r) = std::get<double>(StatisticValues(rows[static_cast<std::size_t>(r)])[i]);
            columns[StatisticNames[i]] = column;
        }
    }
    return pandas.attr("DataFrame")(columns);
}

// The simulation behind self. An object whose __init__ never ran (Simulation.__new__(Simulation)) holds
// none, and anything else passed as self is not one: both raise TypeError instead of reaching memory
// that holds no simulation.
TSimulation& Initialised(py::handle self)
{
    // Has to come first: the cast below reads the object's memory as a pybind11 instance, which is
    // valid just for objects of this type. Instances of Python subclasses pass.
    if (!py::isinstance<TSimulation>(self))
        throw py::type_error("a ruziveduz.Simulation method called on something else");
    auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
    // Asking by type finds the slot of the TSimulation part, also when self belongs to a Python
    // subclass with further bases.
    const py::detail::value_and_holder held
        = inst->get_value_and_holder(py::detail::get_type_info(typeid(TSimulation)));
    if (!held || !held.holder_constructed() || !held.value_ptr())
        throw py::type_error("this ruziveduz.Simulation was never initialised (its __init__ did not run)");
    // The reference is good as long as self lives; the caller's arguments keep it alive for the
    // length of a call.
    return *held.value_ptr<TSimulation>();
}

// Every method and property reaches its simulation through Initialised.
template <class R, class... A>
auto OnObject(R (TSimulation::*method)(A...))
{
    // Taking self as a bare handle keeps pybind11 from converting it, so the check is left to
    // Initialised. The other parameters stay in the signature, from which pybind11 derives their
    // conversions. The GIL is held on entry; methods that need it released do so themselves
    // through TAccess.
    return [method](py::handle self, A... args) -> R { return (Initialised(self).*method)(args...); };
}

// A pointer to a const member function is a type of its own, which the overload above cannot
// deduce.
template <class R>
auto OnObject(R (TSimulation::*method)() const)
{
    return [method](py::handle self) -> R { return (Initialised(self).*method)(); };
}

// For free functions that take the simulation first, such as ScriptOutput, Collect and StatsDict,
// which turn C++ results into Python objects.
template <class R, class... A>
auto OnObject(R (*function)(TSimulation&, A...))
{
    return [function](py::handle self, A... args) -> R { return function(Initialised(self), args...); };
}

// The window's controls: buttons, the pointer, check boxes and scroll bars.
void BindControls(py::class_<TSimulation>& sim)
{
    // threads arrives as an object so that None can be told from a number. A count of 0 stands for
    // None: the constructor then leaves the run's thread setting alone.
    sim.def(py::init([](int ppi, std::int64_t seed, const py::object& threads) {
        // None leaves the run's default; a number is checked as the property checks it.
        std::int64_t count = 0;
        if (!threads.is_none()) {
            // Python's bool is a subclass of int, so without the second test True would pass as 1.
            if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads))
                throw py::type_error("threads must be an int or None");
            count = threads.cast<std::int64_t>();
            // The lower end is checked here because the constructor accepts 0 as "not given". Too
            // large a number is refused there, with the same wording.
            if (count < 1)
                throw py::value_error("threads must be a whole number from 1 to " + std::to_string(MaxPassThreads)
                    + ", not " + std::to_string(count));
        }
        // Called with the GIL held: the constructor checks ppi and seed, then lets the GIL go
        // itself while it builds the window.
        return std::make_unique<TSimulation>(ppi, seed, count);
    }),
        py::arg("ppi") = batch::DefaultPpi, py::arg("seed") = 0, py::arg("threads") = py::none(),
        "Start a run with the window laid out for ppi pixels per inch (1 to 960; default 120), its random\n"
        "numbers from seed (0 to 4294967295; default 0, the program's own start), its steps on threads\n"
        "threads (1 to 1024; default None: the processors this process may run on). The results are the\n"
        "same, bit for bit, whatever the number of threads.");
    sim.def_property_readonly("ppi", OnObject(&TSimulation::Ppi), "Pixels per inch the window was laid out for.");
    sim.def_property_readonly("seed", OnObject(&TSimulation::Seed), "The seed the run's random numbers started from.");

    sim.def("create", OnObject(&TSimulation::Create),
        "Click \"Create Pts\": append a hundred agents in the band 250 to 299 pixels down, with random\n"
        "velocities of -1, 0 or 1 per axis, drawn at once on the drawing area.");
    // The member asks Locked for TListError where the other controls take its default, and the
    // translator turns that into ListError.
    sim.def("delete", OnObject(&TSimulation::Delete),
        "Click \"Delete 100 Pts\": remove the hundred newest agents.\n\n"
        "With fewer than a hundred agents the list refuses: ruziveduz.ListError is raised with the\n"
        "program's message and nothing changes.");
    // Coordinates are taken as 64-bit numbers so that Mouse can refuse them with its own message:
    // 3000000000 gives a ValueError that names the number, where a 32-bit parameter would give
    // pybind11's TypeError about arguments.
    sim.def("mouse", OnObject(&TSimulation::Mouse), py::arg("x"), py::arg("y"),
        "Move the pointer over the drawing area to (x, y), pixels from its top-left corner. The point\n"
        "may lie outside the area; it must fit in 32 bits.");
    sim.def("attract_repel", OnObject(&TSimulation::AttractRepel),
        "Release the mouse over \"Attract/Repel\": agents near the pointer are pulled toward it instead\n"
        "of pushed away, or the other way round.");

    // sim is captured by reference because box is used just while this function runs. The inner
    // lambdas live as long as the class and therefore hold their own copy of which.
    const auto box = [&sim](const char* name, batch::TCommandKind which, const char* doc) {
        sim.def_property(
            name, [which](py::handle self) { return Initialised(self).Checked(which); },
            [which](py::handle self, bool on) { Initialised(self).SetChecked(which, on); }, doc);
    };
    box("swarming", batch::TCommandKind::Swarming,
        "The check box \"Swarming\" (bool): agents blend their velocity with their neighbours'.");
    box("cells", batch::TCommandKind::Cells,
        "The check box \"Zellen markieren\" (bool): cells under agents blue, cells around them light blue.");
    box("lines", batch::TCommandKind::Lines,
        "The check box \"Verbindungen\" (bool): a red line from each agent to its nearest neighbour.");
    // The position is 64 bits wide so that large numbers are clamped, not refused: 1099511627776
    // becomes 2147483647 in SetPosition and then 200 at the scroll bar. Reading the property gives
    // the clamped value.
    const auto bar = [&sim](const char* name, batch::TCommandKind which, const char* doc) {
        sim.def_property(
            name, [which](py::handle self) { return Initialised(self).Position(which); },
            [which](py::handle self, std::int64_t position) { Initialised(self).SetPosition(which, position); }, doc);
    };
    bar("mouse_radius", batch::TCommandKind::MouseRadius,
        "The scroll bar \"MausRadius:\" (int): how far the pointer reaches. A value outside 5..200 is\n"
        "clamped to that range, as the scroll bar clamps it.");
    bar("interakt_radius", batch::TCommandKind::InteraktRadius,
        "The scroll bar \"InteraktionsRadius:\" (int): how near a later agent must be to count as a\n"
        "neighbour. A value outside 5..200 is clamped to that range, as the scroll bar clamps it.");
    sim.def_property(
        "threads", OnObject(&TSimulation::Threads),
        [](py::handle self, int threads) {
            TSimulation& s = Initialised(self);
            // Both ends are checked here, since SetThreads stores what it is given.
            if (threads < 1 || threads > MaxPassThreads)
                throw py::value_error("threads must be a whole number from 1 to " + std::to_string(MaxPassThreads)
                    + ", not " + std::to_string(threads));
            // Waits for this simulation's call lock, which a tick() keeps through its pauses: set
            // from another thread, the number takes effect after that whole call, not between two
            // of its steps.
            s.SetThreads(threads);
        },
        "Threads a step may use (int, 1 to 1024; at first as Simulation(threads=...) set it, by default\n"
        "the processors this process may run on).\n"
        "The results are the same, bit for bit, whatever the number: processes that each have a core\n"
        "of their own, as the workers of ruziveduz-sweep, run fastest with 1.");
}

// Running: steps as the idle window runs them, and scripts in the batch tool's language.
void BindRunning(py::class_<TSimulation>& sim)
{
    // No call_guard that releases the GIL may be added: TAccess releases it with
    // PyEval_SaveThread, which needs it held. n=0 runs nothing and a negative n raises ValueError.
    // Window errors met on the way are joined into one Error, raised after the steps.
    sim.def("tick", OnObject(&TSimulation::Tick), py::arg("n") = 1,
        "Run n simulation steps, as the idle window does, one frame each.\n\n"
        "Other Python threads run meanwhile. Ctrl-C raises KeyboardInterrupt between two steps; the\n"
        "simulation is then left after a whole step (stats()['tick'] says how many ran).");

    sim.def("collect", OnObject(&Collect), py::arg("ticks"), py::arg("every") = 1,
        "Run ticks steps, as tick() does, and return the figures after each step whose tick count is\n"
        "a multiple of every, as a pandas DataFrame: the columns and numbers of the CSV table that a\n"
        "'table FILE every N' line writes (counts int64, the rest float64, NaN for an empty field).\n"
        "pandas is imported here, not when the module is.");

    // Bound through ScriptOutput and not the member itself, which reports a stop as data. A signal
    // handler that calls run_script() on a simulation whose script is paused gets a RuntimeError.
    sim.def("run_script", OnObject(&ScriptOutput), py::arg("text"),
        "Run a ruziveduz-batch script on this simulation and return what it prints.\n\n"
        "The lines are read by the batch tool's own reader (see ruziveduz-batch --help) and act on\n"
        "this run as it is: its agents, check boxes and tick count carry on from here. An error the\n"
        "window would show goes to sys.stderr as 'error: MESSAGE' and the script goes on, as in the\n"
        "batch tool. A line that cannot be understood, or a file that cannot be written, raises\n"
        "ruziveduz.ScriptError ('<script>:LINE: what is wrong'); the lines before it took effect.\n"
        "Ctrl-C stops a long tick line between two steps.");
}

// What the window holds, read as the batch tool's printing commands show it.
void BindReadings(py::class_<TSimulation>& sim)
{
    sim.def("labels", OnObject(&LabelsDict),
        "The captions of the window's three number labels, as text: {'count': ..., 'mouse_radius': ...,\n"
        "'interakt_radius': ...} (the batch tool's labels command).");
    sim.def("stats", OnObject(&StatsDict),
        "Figures of the swarm now, as the batch tool's stats command prints them: tick (steps run by\n"
        "this simulation), agents, mean_vx, mean_vy, mean_speed (means over the agents, 0 without\n"
        "any), with_neighbours (agents whose last neighbour check found some) and crowded (of those,\n"
        "the ones whose nearest neighbour is 5 pixels away or closer); then the rest of a table's\n"
        "columns: polarisation, mean_nn_distance, occupied_cells, groups, centre_x, centre_y and\n"
        "gyration_radius (math.nan where the table has an empty field).");
    sim.def(
        "state",
        [](py::handle self) {
            TSimulation& s = Initialised(self);
            // The records are copied out under the locks; once State returns, another thread may
            // step the run without touching them.
            std::vector<batch::TAgentRecord> records = s.State();
            // The count is taken before the move, after which the vector's size can no longer be
            // relied on.
            const auto n = static_cast<py::ssize_t>(records.size());
            return Owned(std::move(records), {n});
        },
        "Every agent in list order as a NumPy structured array with the fields x, y (int32), vx, vy\n"
        "and min_dist (float64): st['x'] is the array of all x, st[i] agent i, len(st) the count.\n"
        "The values are those of the batch tool's state command. The array is a copy: it stays as\n"
        "it is while the simulation goes on.");
    sim.def(
        "frame",
        [](py::handle self) {
            TSimulation& s = Initialised(self);
            TFrame frame = s.Frame();
            // Rows come first: an 800 by 600 area gives the shape (600, 800, 3), and the pixel at
            // (x, y) is a[y, x], stored from byte (y * 800 + x) * 3. Moving Rgb out leaves Height
            // and Width readable.
            return Owned(std::move(frame.Rgb), {frame.Height, frame.Width, 3});
        },
        "The drawing area as a (height, width, 3) uint8 NumPy array of red, green and blue, rows from\n"
        "the top: the pixels the batch tool's png command writes. A copy.");
    sim.def(
        "_repr_png_",
        [](TSimulation& s) {
            const std::vector<unsigned char> png = s.FramePng();
            return py::bytes(reinterpret_cast<const char*>(png.data()), png.size());
        },
        "The drawing area as PNG bytes, the pixels the batch tool's png command writes: Jupyter and\n"
        "IPython show a simulation left at the end of a cell as its picture.");
    sim.def(
        "show",
        [](const py::object& self) {
            // Imported at the call, so the module itself loads without IPython.
            const py::object display = py::module_::import("IPython.display");
            display.attr("display")(display.attr("Image")(py::arg("data") = self.attr("_repr_png_")()));
        },
        "Show the drawing area as it is now, in a Jupyter notebook or IPython's qtconsole, below the\n"
        "cell that calls it (a simulation left at the end of a cell is shown too). Needs IPython;\n"
        "ImportError without it.");
    sim.def(
        "__repr__",
        [](py::handle self) {
            TSimulation& s = Initialised(self);
            // One call to Stats gives agents and tick from the same moment, as in
            // "<ruziveduz.Simulation ppi=120 agents=300 tick=500>". It takes the locks, so
            // printing a simulation may wait for another thread's work.
            const batch::TBatchStats st = s.Stats();
            return "<ruziveduz.Simulation ppi=" + std::to_string(s.Ppi()) + " agents=" + std::to_string(st.Agents)
                + " tick=" + std::to_string(st.Tick) + ">";
        },
        "The pixels per inch, the number of agents and the ticks run so far.");
}

} // namespace

PYBIND11_MODULE(ruziveduz, m)
{
    m.doc() = ModuleDoc;
    // Must run before state() makes its first array, because pybind11 looks the record's dtype up
    // at run time. Offsets come from the struct itself, but a new field appears in Python just
    // when it is listed here.
    PYBIND11_NUMPY_DTYPE_EX(batch::TAgentRecord, X, "x", Y, "y", VX, "vx", VY, "vy", MinDist, "min_dist");
    BindExceptions(m);
    // The class keeps pybind11's default holder, std::unique_ptr, which matches what the factory
    // in BindControls returns.
    py::class_<TSimulation> sim(m, "Simulation", SimulationDoc);
    BindControls(sim);
    BindRunning(sim);
    BindReadings(sim);
    m.attr("__version__") = batch::ProgramVersion();
    // A function of the module, since it needs no run: it takes none of the simulation locks and
    // keeps the GIL while it reads.
    m.def("read_script", &ReadScript, py::arg("text"),
        "Read a ruziveduz-batch script without running it: a list of (line, command name) for its\n"
        "commands, in order, comments and blank lines left out. The first line that cannot be read\n"
        "raises ruziveduz.ScriptError as run_script() would ('<script>:LINE: what is wrong', with\n"
        "its attribute line), whatever the lines before it are.");
}

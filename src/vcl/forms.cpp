// Loading a form from its stored layout (JSON), scaled from 120 ppi to the screen.
#include "vcl/forms.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>

namespace vcl {

using nlohmann::json;

// Rounds the magnitude and puts the sign back afterwards, because integer division truncates
// toward zero. A value of 3 at 180 ppi gives (2 * 3 * 180 + 120) / 240 = 5, from an exact 4.5, and
// -3 gives -5.
std::int32_t ScaleToPpi(std::int32_t value, std::int32_t ppi)
{
    const std::int64_t num = 2 * std::llabs(static_cast<std::int64_t>(value)) * ppi + DesignPixelsPerInch;
    const std::int64_t scaled = num / (2 * static_cast<std::int64_t>(DesignPixelsPerInch));
    return static_cast<std::int32_t>(value < 0 ? -scaled : scaled);
}

namespace {

// Being noreturn lets functions with a result, such as CreateComponent and ParseCheckState, end in
// this call without a return statement.
[[noreturn]] void LayoutError(const std::string& what)
{
    throw std::invalid_argument("layout: " + what);
}

// Takes a number as the colour value itself and a string as one of the names below. Any other JSON
// type makes get throw a json exception, which LoadLayout turns into a layout error.
TColor ParseColor(const json& v)
{
    if (v.is_number_unsigned() || v.is_number_integer())
        return v.get<TColor>();
    static const std::map<std::string, TColor> named = {
        {"clBlack", clBlack}, {"clRed", clRed}, {"clGreen", clGreen}, {"clBlue", clBlue}, {"clWhite", clWhite},
        {"clSilver", clSilver}, {"clWindowText", clBlack}, // the system's window-text colour
    };
    const auto it = named.find(v.get<std::string>());
    if (it == named.end())
        LayoutError("unknown colour " + v.get<std::string>());
    return it->second;
}

// Overwrites just the keys present, so a control's font keeps what it took from the form for the
// rest. An inherited height is already scaled and must not be scaled again.
void ApplyFont(TFont& font, const json& f, std::int32_t ppi)
{
    if (f.contains("name"))
        font.Name = f["name"].get<std::string>();
    if (f.contains("height"))
        font.Height = ScaleToPpi(f["height"].get<std::int32_t>(), ppi);
    if (f.contains("color"))
        font.Color = ParseColor(f["color"]);
}

// Missing keys count as 0. Each value is rounded on its own, so edges can shift by a pixel: left 3
// and width 3 at 180 ppi become 5 and 5, while 6 alone becomes 9.
void ApplyGeometry(TControl& c, const json& j, std::int32_t ppi)
{
    c.Left = ScaleToPpi(j.value("left", 0), ppi);
    c.Top = ScaleToPpi(j.value("top", 0), ppi);
    c.Width = ScaleToPpi(j.value("width", 0), ppi);
    c.Height = ScaleToPpi(j.value("height", 0), ppi);
}

std::unique_ptr<TComponent> CreateComponent(const std::string& cls)
{
    if (cls == "TImage")
        return std::make_unique<TImage>();
    if (cls == "TLabel")
        return std::make_unique<TLabel>();
    if (cls == "TButton")
        return std::make_unique<TButton>();
    if (cls == "TCheckBox")
        return std::make_unique<TCheckBox>();
    if (cls == "TScrollBar")
        return std::make_unique<TScrollBar>();
    // Its constructor registers it with Application at once. If the layout fails later, destroying
    // the component takes it off the list again.
    if (cls == "TApplicationEvents")
        return std::make_unique<TApplicationEvents>();
    LayoutError("unknown component class " + cls);
}

template <class E>
void Bind(E& event, const THandler& handler, const std::string& name)
{
    // The handler must hold exactly the event's function type. Checking first gives a layout error
    // that names the handler, where std::get would throw std::bad_variant_access.
    if (!std::holds_alternative<E>(handler))
        LayoutError("handler " + name + " does not fit its event");
    event = std::get<E>(handler);
}

void BindEvents(TComponent& c, const json& events, const TLayoutBindings& bindings)
{
    for (const auto& [event, handlerName] : events.items()) {
        const std::string name = handlerName.get<std::string>();
        const auto it = bindings.Handlers().find(name);
        if (it == bindings.Handlers().end())
            LayoutError("no handler named " + name);
        const THandler& h = it->second;
        // Each pointer declared in this chain stays in scope for the branches after it, which is
        // why b and f can be tested again without another cast. A known event name on the wrong
        // class falls through to the error at the end.
        if (auto* b = dynamic_cast<TButton*>(&c); b && event == "OnClick")
            Bind(b->OnClick, h, name);
        else if (b && event == "OnMouseUp")
            Bind(b->OnMouseUp, h, name);
        else if (auto* s = dynamic_cast<TScrollBar*>(&c); s && event == "OnChange")
            Bind(s->OnChange, h, name);
        else if (auto* i = dynamic_cast<TImage*>(&c); i && event == "OnMouseMove")
            Bind(i->OnMouseMove, h, name);
        else if (auto* a = dynamic_cast<TApplicationEvents*>(&c); a && event == "OnIdle")
            Bind(a->OnIdle, h, name);
        else if (auto* f = dynamic_cast<TForm*>(&c); f && event == "OnCreate")
            Bind(f->OnCreate, h, name);
        else if (f && event == "OnDestroy")
            Bind(f->OnDestroy, h, name);
        else
            LayoutError("component " + c.Name + " has no event " + event);
    }
}

TCheckBoxState ParseCheckState(const std::string& s)
{
    if (s == "cbUnchecked")
        return TCheckBoxState::cbUnchecked;
    if (s == "cbChecked")
        return TCheckBoxState::cbChecked;
    if (s == "cbGrayed")
        return TCheckBoxState::cbGrayed;
    LayoutError("unknown check box state " + s);
}

} // namespace

TForm::~TForm()
{
    // Does nothing if the form class has already called it. Otherwise the handler runs here, when
    // the fields of the derived class are already gone.
    DoDestroy();
    // Components go in reverse order of creation.
    while (!FComponents.empty())
        FComponents.pop_back();
}

// Returns the first match, or null when there is none. The form keeps ownership, and its own name
// is not searched.
TComponent* TForm::FindComponent(const std::string& name) const
{
    for (const auto& c : FComponents)
        if (c->Name == name)
            return c.get();
    return nullptr;
}

// Color is a public field, and assigning it directly tells the peer nothing; this also passes the
// change on.
void TForm::SetColor(TColor color)
{
    Color = color;
    Changed();
}

void TForm::DoDestroy()
{
    if (FDestroyed)
        return;
    // Set before the handler runs, so a handler that comes back here does not raise the event a
    // second time.
    FDestroyed = true;
    if (OnDestroy)
        CallHandler([&] { OnDestroy(this); });
}

// Nothing is destroyed here: the flag is set and the peer, if there is one, is told to look at it.
void TForm::Close()
{
    FCloseRequested = true;
    Changed();
}

void TForm::LoadLayout(const std::string& layoutJson, std::int32_t ppi, const TLayoutBindings& bindings)
{
    json layout;
    try {
        layout = json::parse(layoutJson);
    } catch (const json::exception& e) {
        LayoutError(e.what());
    }
    if (layout.value("designPpi", DesignPixelsPerInch) != DesignPixelsPerInch)
        LayoutError("layouts are designed at 120 ppi");
    PixelsPerInch = ppi;
    try {
        const json& form = layout.at("form");
        Name = form.at("name").get<std::string>();
        SetCaption(form.value("caption", ""));
        ApplyGeometry(*this, form, ppi);
        ClientWidth = ScaleToPpi(form.value("clientWidth", 0), ppi);
        ClientHeight = ScaleToPpi(form.value("clientHeight", 0), ppi);
        Color = ParseColor(form.value("color", json("clSilver")));
        // The form's font has to be complete before the loop below, which copies it into each
        // control.
        if (form.contains("font"))
            ApplyFont(Font, form["font"], ppi);

        for (const json& j : layout.at("components")) {
            std::unique_ptr<TComponent> c = CreateComponent(j.at("class").get<std::string>());
            c->Name = j.at("name").get<std::string>();
            if (auto* ctl = dynamic_cast<TControl*>(c.get())) {
                ApplyGeometry(*ctl, j, ppi);
                ctl->Font = Font; // controls take the form's font unless they say otherwise
                if (j.contains("font"))
                    ApplyFont(ctl->Font, j["font"], ppi);
                ctl->TabOrder = j.value("tabOrder", -1);
                ctl->SetCaption(j.value("caption", ""));
                if (j.contains("color"))
                    ctl->Color = ParseColor(j["color"]);
            }
            if (auto* sb = dynamic_cast<TScrollBar*>(c.get())) {
                // These are scroll units, not pixels, so they are not scaled to ppi.
                sb->SetParams(j.value("position", 0), j.value("min", 0), j.value("max", 100), j.value("pageSize", 0));
                sb->SmallChange = j.value("smallChange", 1);
                sb->LargeChange = j.value("largeChange", 1);
            }
            // No handler is bound yet, so setting the initial state raises no click event.
            if (auto* cb = dynamic_cast<TCheckBox*>(c.get()))
                cb->SetState(ParseCheckState(j.value("state", "cbUnchecked")));
            // Looked up before the component joins the list, or it would find itself. Names must
            // be unique because fields are bound by name.
            if (FindComponent(c->Name))
                LayoutError("two components named " + c->Name);
            FComponents.push_back(std::move(c));
        }
        // Runs once all components exist, so the order in the layout does not matter to the
        // fields. A component of the wrong class throws std::invalid_argument, which passes the
        // json catch below unchanged.
        for (const auto& [name, assign] : bindings.Fields()) {
            TComponent* c = FindComponent(name);
            if (!c)
                LayoutError("no component named " + name);
            assign(c);
        }
        // Each layout entry added exactly one component, so index i means the same one in both
        // lists, provided the form had no components before loading. Binding in a second pass
        // keeps handlers silent while the controls are set up.
        for (std::size_t i = 0; i < FComponents.size(); ++i) {
            const json& j = layout["components"][i];
            if (j.contains("events"))
                BindEvents(*FComponents[i], j["events"], bindings);
        }
        if (form.contains("events"))
            BindEvents(*this, form["events"], bindings);
    } catch (const json::exception& e) {
        LayoutError(e.what());
    }
    if (!OnCreate)
        return;
    try {
        OnCreate(this); // an error here means the window cannot come up: let it reach the caller
    } catch (...) {
        // Out of memory in the create event, say. The destroy event runs now, while the form
        // class's fields it releases are still there: the form's own destructor runs after them.
        DoDestroy();
        // Rethrown so the caller learns that the form did not come up. DoDestroy has set its flag,
        // so the destructor will not raise the destroy event again.
        throw;
    }
}

} // namespace vcl

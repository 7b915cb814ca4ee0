// Forms built from a stored layout: components by class name, scaled to the screen, events bound by handler name.
#pragma once

#include "vcl/controls.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vcl {

// Resolution the stored layouts are designed for.
constexpr std::int32_t DesignPixelsPerInch = 120;

// value * ppi / 120, rounded half away from zero.
std::int32_t ScaleToPpi(std::int32_t value, std::int32_t ppi);

using THandler = std::variant<TNotifyEvent, TMouseEvent, TMouseMoveEvent, TIdleEvent>;

// How a form class connects itself to its layout: its component fields and its handlers by name.
class TLayoutBindings {
public:
    template <class T>
    void Field(const std::string& name, T*& field)
    {
        FFields[name] = [&field, name](TComponent* c) {
            field = dynamic_cast<T*>(c);
            if (!field)
                throw std::invalid_argument("layout: component " + name + " has the wrong class");
        };
    }
    void Handler(const std::string& name, THandler handler) { FHandlers[name] = std::move(handler); }

    const std::map<std::string, std::function<void(TComponent*)>>& Fields() const { return FFields; }
    const std::map<std::string, THandler>& Handlers() const { return FHandlers; }

private:
    std::map<std::string, std::function<void(TComponent*)>> FFields;
    std::map<std::string, THandler> FHandlers;
};

class TForm : public TControl {
public:
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    std::int32_t ClientWidth = 0, ClientHeight = 0;
    std::int32_t PixelsPerInch = DesignPixelsPerInch;

    TForm() = default;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    ~TForm() override;

    const std::vector<std::unique_ptr<TComponent>>& Components() const { return FComponents; }
    TComponent* FindComponent(const std::string& name) const;

    void SetColor(TColor color);

    // Runs the destroy event, once; a form class calls it first thing in its destructor so the
    // handler still sees every field.
    void DoDestroy();

    // Asks the backend to close the window; the message loop ends when the main form closes.
    void Close();
    bool CloseRequested() const { return FCloseRequested; }

protected:
    // Creates the components of a stored layout scaled to ppi, binds fields and events, then
    // raises the create event. Any fault in the layout throws std::invalid_argument; an error of
    // the create event runs the destroy event before it reaches the caller.
    void LoadLayout(const std::string& layoutJson, std::int32_t ppi, const TLayoutBindings& bindings);

private:
    std::vector<std::unique_ptr<TComponent>> FComponents;
    bool FDestroyed = false;
    bool FCloseRequested = false;
};

} // namespace vcl

#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "CueModel/StoredFormat.h"
#endif

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// A published text is kept as valid UTF-8 from the moment it is written, so what is shown is what is stored.
template <class T>
void keepStorable(T&)
{
}
inline void keepStorable(std::string& text) { StoredFormat::makeValidUTF8(text); }
inline void keepStorable(std::optional<std::string>& text)
{
    if (text)
        StoredFormat::makeValidUTF8(*text);
}

// Published properties of an observable QObject (the owner declares `void objectWillChange();` as a
// signal). Every write, an equal value or an in-place change included, runs the same sequence:
// announce on objectWillChange while the old value is still stored, change the value, run the
// property's observer if it has one, then emit the property's own changed signal with the new value.
// The observer runs before the signal so that listeners see everything the write implies.
// moc expands these macros, so a header using them includes this file outside any guard; its
// other project headers may sit inside `#ifndef Q_MOC_RUN` to keep them from moc's parser.
template <class Owner, class T, class Change>
void publishWrite(Owner& owner, T& storage, Change&& change, std::type_identity_t<void (Owner::*)()> observer,
                  void (Owner::*changed)(const T&))
{
    emit owner.objectWillChange();
    std::forward<Change>(change)(storage);
    keepStorable(storage);
    if (observer)
        (owner.*observer)();
    emit(owner.*changed)(storage);
}

#define VELMORA_PUBLISHED_MEMBERS_(Type, name, Name, observer, ...)                                           \
public:                                                                                                       \
    const Type& name() const { return name##_; }                                                              \
    void set##Name(Type value)                                                                                \
    {                                                                                                         \
        publishWrite(*this, name##_, [&value](Type& stored) { stored = std::move(value); }, observer,          \
                     &std::remove_cvref_t<decltype(*this)>::name##Changed);                                   \
    }                                                                                                         \
    /* An in-place change (append to a list, change one field): `change` receives the stored value. */      \
    template <class Change>                                                                                   \
    void modify##Name(Change&& change)                                                                        \
    {                                                                                                         \
        publishWrite(*this, name##_, std::forward<Change>(change), observer,                                  \
                     &std::remove_cvref_t<decltype(*this)>::name##Changed);                                   \
    }                                                                                                         \
    Q_SIGNAL void name##Changed(const Type& value);                                                           \
                                                                                                              \
private:                                                                                                      \
    Type name##_{__VA_ARGS__};

// One published property: getter `name()`, setter `setName(v)`, `modifyName(fn)`, signal
// `nameChanged(v)`, storage `name_` with the initial value given after the names. A type with a
// comma in it needs an alias first. Leaves the class in a private section.
#define VELMORA_PUBLISHED(Type, name, Name, ...) VELMORA_PUBLISHED_MEMBERS_(Type, name, Name, nullptr, __VA_ARGS__)

// The same with an observer: the owner defines `void nameDidSet();`, run after every write.
#define VELMORA_PUBLISHED_OBSERVED(Type, name, Name, ...)                                                     \
    VELMORA_PUBLISHED_MEMBERS_(Type, name, Name, &std::remove_cvref_t<decltype(*this)>::name##DidSet,         \
                               __VA_ARGS__)                                                                   \
    void name##DidSet();

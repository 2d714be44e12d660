// Every kind of window the layer can make, by class name.
#include "control_kind.h"

#include <QString>

namespace v92::platform {

namespace {
const ControlKind *const kinds[] = {
    &buttonKind, &editKind, &staticKind, &upDownKind, &tooltipKind, &tabKind, &dialogKind};
}

const ControlKind *findControlKind(std::string_view className)
{
    const QString wanted = QString::fromLatin1(className.data(), static_cast<qsizetype>(className.size()));
    for (const ControlKind *kind : kinds)
        if (wanted.compare(QLatin1String(kind->className), Qt::CaseInsensitive) == 0)
            return kind;
    return nullptr;
}

} // namespace v92::platform

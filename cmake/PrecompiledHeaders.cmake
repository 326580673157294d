# Heavy headers that most of our sources include (Qt, QCoro, cpp-httplib),
# compiled once for a target, or once for a family of targets built with the
# same flags, instead of once for every source file.
option(HALVANE_PRECOMPILED_HEADERS "Precompile the heavy Qt, QCoro and cpp-httplib headers" ON)

set(HALVANE_PCH_QT
    <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QVariantMap> <QUrl>
    <QDir> <QFile> <QFileInfo> <QPointer> <QTimer> <QDateTime> <QRegularExpression>
    <QJsonArray> <QJsonDocument> <QJsonObject>
    <algorithm> <chrono> <functional> <memory> <optional> <vector>)
# The core library and everything built over it.
set(HALVANE_PCH_CORE ${HALVANE_PCH_QT}
    <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
    <QCoroTask> <QCoroNetworkReply> <QtQml/qqmlregistration.h>)
# Our C++ tests of it.
set(HALVANE_PCH_TESTS ${HALVANE_PCH_CORE} <QTest> <QSignalSpy> <QTemporaryDir>)
# The content server and its tests.
set(HALVANE_PCH_SERVER <httplib.h> <QString> <QByteArray> <QJsonDocument> <QJsonObject> <QJsonArray>
    <algorithm> <chrono> <functional> <memory> <mutex> <optional> <string> <thread> <vector>)
set(HALVANE_PCH_SERVER_TESTS ${HALVANE_PCH_SERVER} <QtTest>)

# halvane_precompile(TARGET HEADERS…): precompile HEADERS for TARGET.
function(halvane_precompile target)
  if(HALVANE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# halvane_reuse_precompiled(TARGET FROM): TARGET uses FROM's precompiled
# headers (both must be built with the same flags, or the compiler falls back
# to reading the headers and warns).
function(halvane_reuse_precompiled target from)
  if(HALVANE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

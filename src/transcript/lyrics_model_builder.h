// Builds the transcript model from the main text and, optionally, the
// extension text:
//
//     LyricsModelBuilder::create().bindLyricToMain(main).bindLyricToExt(ext).getModel()
//
// The binds throw LyricParseError when a text's time tags cannot be read.
#pragma once

#include "transcript/transcript_model.h"

namespace halvane {

class LyricsModelBuilder
{
public:
    static LyricsModelBuilder create();

    // Parses the text as the main transcript.
    LyricsModelBuilder &bindLyricToMain(const QString &text);
    // Parses the text as the extension transcript.
    LyricsModelBuilder &bindLyricToExt(const QString &text);

    // Fills in the end times: each line ends where the next line starts; the
    // last ends at the end of its last word when it has word timings,
    // otherwise 5 seconds after its start. Then each main line takes the text
    // of the first extension line with the same start and end time; extension
    // lines that match no main line are dropped. So an extension shows only
    // when its time tags are those of the main text.
    TranscriptModel getModel();

    // How a line list gets its end times (see getModel).
    static void fillEndTimes(QList<TranscriptLine> &lines);

private:
    LyricsModelBuilder() = default;

    TranscriptModel m_model;
    std::optional<QList<TranscriptLine>> m_mainLines;
    std::optional<QList<TranscriptLine>> m_extLines;
};

} // namespace halvane

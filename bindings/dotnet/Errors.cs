// Error events and failed exports: the kind of each error, its original and English text
// and its remedy; the exception of a failed export.
using System;

namespace Pvx
{
    /// <summary>The catalogue of error kinds (the rows are generated into ErrorKind.g.cs).</summary>
    public static partial class ErrorCatalogue
    {
        internal struct Row
        {
            public readonly ErrorKind Kind;
            public readonly string Identifier, Text, EnglishText, Remedy;

            public Row(ErrorKind kind, string identifier, string text, string englishText, string remedy)
            {
                Kind = kind;
                Identifier = identifier;
                Text = text;
                EnglishText = englishText;
                Remedy = remedy;
            }
        }

        /// <summary>The kind of an event-500 text: the row whose text it equals, else the
        /// longest row text it contains (texts with a port number or axis list around them).
        /// </summary>
        public static ErrorKind KindOf(string text)
        {
            int best = -1;
            for (int i = 0; i < Rows.Length; i++)
            {
                if (text == Rows[i].Text) return Rows[i].Kind;
                if (text.Contains(Rows[i].Text) && (best < 0 || Rows[i].Text.Length > Rows[best].Text.Length))
                    best = i;
            }
            return best < 0 ? ErrorKind.Unknown : Rows[best].Kind;
        }

        /// <summary>The stable identifier, e.g. "PVX_ERR_CONTROLLER_DISCONNECTED".</summary>
        public static string Identifier(ErrorKind kind)
        {
            return Find(kind).Identifier ?? "PVX_ERR_UNKNOWN";
        }

        /// <summary>The original (Chinese) text of a kind.</summary>
        public static string Text(ErrorKind kind)
        {
            return Find(kind).Text ?? "";
        }

        public static string EnglishText(ErrorKind kind)
        {
            return Find(kind).EnglishText ?? "Unknown error.";
        }

        /// <summary>What to do: a service engineer's first checks.</summary>
        public static string Remedy(ErrorKind kind)
        {
            return Find(kind).Remedy ?? "Read the motion log and the debug trace.";
        }

        static Row Find(ErrorKind kind)
        {
            foreach (var row in Rows)
                if (row.Kind == kind) return row;
            return default(Row);
        }
    }

    /// <summary>An error event (code 500): the original text and what it means.</summary>
    public class MachineErrorEventArgs : EventArgs
    {
        public MachineErrorEventArgs(string text)
        {
            Text = text;
            Kind = ErrorCatalogue.KindOf(text);
            Time = DateTime.UtcNow;
        }

        /// <summary>The text as the library raised it (GBK, decoded).</summary>
        public string Text { get; private set; }
        public ErrorKind Kind { get; private set; }
        public string Identifier { get { return ErrorCatalogue.Identifier(Kind); } }
        public string EnglishText { get { return ErrorCatalogue.EnglishText(Kind); } }
        public string Remedy { get { return ErrorCatalogue.Remedy(Kind); } }
        /// <summary>When the event arrived (UTC).</summary>
        public DateTime Time { get; private set; }

        public override string ToString()
        {
            return Identifier + ": " + EnglishText + " (" + Text + ")";
        }
    }

    /// <summary>An export answered a status other than 0.</summary>
    public class PvxException : Exception
    {
        public PvxException(string export, int status, MachineErrorEventArgs errorEvent = null)
            : base(Describe(export, status, errorEvent))
        {
            Export = export;
            Status = status;
            ErrorEvent = errorEvent;
        }

        /// <summary>The result: 1 failed or refused, 158 a move under way, -1 not implemented.</summary>
        public int Status { get; private set; }
        /// <summary>The export's name, e.g. "PVX_MOTION_SET_POSITION_XYZ".</summary>
        public string Export { get; private set; }
        /// <summary>The last error event raised during the call, or null.</summary>
        public MachineErrorEventArgs ErrorEvent { get; private set; }
        /// <summary>ErrorEvent's kind; Unknown without one.</summary>
        public ErrorKind Kind { get { return ErrorEvent == null ? ErrorKind.Unknown : ErrorEvent.Kind; } }

        static string Describe(string export, int status, MachineErrorEventArgs e)
        {
            string text = export + " returned " + status;
            if (status == (int)Pvx.Status.MotionMoving) text += " (another move is under way)";
            if (e != null) text += ": " + e;
            return text;
        }
    }
}

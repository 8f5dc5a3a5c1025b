// Error events and failed exports: the kind of each error, its original and English text
// and its remedy; the exception of a failed export.
using System;

namespace Pvx
{
    /// <summary>The error catalogue: every event the library raises and every status a
    /// refused or failed export answers (the rows are generated into ErrorKind.g.cs).</summary>
    public static partial class ErrorCatalogue
    {
        internal enum Match
        {
            Exact = 0,
            Suffix = 1,
            State = 2,
            None = 3,
        }

        internal sealed class Row
        {
            public readonly ErrorKind Kind;
            public readonly string Identifier, Text, EnglishText, Remedy;
            public readonly bool IsStatus;
            public readonly int? Code, Type, SubType, State, Status;
            public readonly Match TextMatch;
            public readonly string[] Exports;

            public Row(ErrorKind kind, string identifier, bool isStatus, int? code, int? type, int? subType,
                       int? state, int? status, int match, string text, string englishText, string remedy,
                       string[] exports)
            {
                Kind = kind;
                Identifier = identifier;
                IsStatus = isStatus;
                Code = code;
                Type = type;
                SubType = subType;
                State = state;
                Status = status;
                TextMatch = (Match)match;
                Text = text;
                EnglishText = englishText;
                Remedy = remedy;
                Exports = exports;
            }

            public bool Matches(string text, int stateByte)
            {
                switch (TextMatch)
                {
                    case Match.Exact: return text == Text;
                    case Match.Suffix: return text.Length > Text.Length && text.EndsWith(Text, StringComparison.Ordinal);
                    case Match.State: return stateByte == State;
                    default: return true;
                }
            }
        }

        /// <summary>The kind of an event: the first event row with its code, type and subType
        /// whose text rule holds (text decoded; stateByte: text[0], for event 9).</summary>
        public static ErrorKind KindOf(int code, int type, int subType, string text, int stateByte = 0)
        {
            foreach (Row r in Rows)
                if (!r.IsStatus && r.Code == code && r.Type == type && r.SubType == subType && r.Matches(text, stateByte))
                    return r.Kind;
            return ErrorKind.Unknown;
        }

        /// <summary>The kind of an error event's (500) text.</summary>
        public static ErrorKind KindOf(string errorText)
        {
            return KindOf((int)EventCode.Error, 1, 1, errorText);
        }

        /// <summary>The status rows an export's status may stand for: those naming the export,
        /// else the rows of that status that name no export.</summary>
        public static ErrorKind[] StatusKinds(string export, int status)
        {
            var named = new System.Collections.Generic.List<ErrorKind>();
            var generic = new System.Collections.Generic.List<ErrorKind>();
            foreach (Row r in Rows)
            {
                if (!r.IsStatus || r.Status != status) continue;
                if (Array.IndexOf(r.Exports, export) >= 0) named.Add(r.Kind);
                else if (r.Exports.Length == 0) generic.Add(r.Kind);
            }
            return (named.Count > 0 ? named : generic).ToArray();
        }

        /// <summary>The stable identifier, e.g. "PVX_ERR_CONTROLLER_DISCONNECTED".</summary>
        public static string Identifier(ErrorKind kind)
        {
            Row r = Find(kind);
            return r == null ? "PVX_ERR_UNKNOWN" : r.Identifier;
        }

        /// <summary>The original (Chinese) text of a kind.</summary>
        public static string Text(ErrorKind kind)
        {
            Row r = Find(kind);
            return r == null ? "" : r.Text;
        }

        public static string EnglishText(ErrorKind kind)
        {
            Row r = Find(kind);
            return r == null ? "Unknown error" : r.EnglishText;
        }

        /// <summary>What to do first.</summary>
        public static string Remedy(ErrorKind kind)
        {
            Row r = Find(kind);
            return r == null ? "Read the motion log and the debug trace." : r.Remedy;
        }

        static Row Find(ErrorKind kind)
        {
            foreach (Row r in Rows)
                if (r.Kind == kind) return r;
            return null;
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
            PossibleKinds = ErrorCatalogue.StatusKinds(export, status);
        }

        /// <summary>The result: 1 failed or refused, 158 a move under way, -1 not implemented.</summary>
        public int Status { get; private set; }
        /// <summary>The export's name, e.g. "PVX_MOTION_SET_POSITION_XYZ".</summary>
        public string Export { get; private set; }
        /// <summary>The last error event raised during the call, or null.</summary>
        public MachineErrorEventArgs ErrorEvent { get; private set; }
        /// <summary>The status rows of the catalogue this status may stand for.</summary>
        public ErrorKind[] PossibleKinds { get; private set; }

        /// <summary>ErrorEvent's kind; without one, the status's row when only one fits
        /// (Unknown when several do).</summary>
        public ErrorKind Kind
        {
            get
            {
                if (ErrorEvent != null) return ErrorEvent.Kind;
                return PossibleKinds.Length == 1 ? PossibleKinds[0] : ErrorKind.Unknown;
            }
        }

        public string EnglishText { get { return ErrorCatalogue.EnglishText(Kind); } }

        static string Describe(string export, int status, MachineErrorEventArgs e)
        {
            string text = export + " returned " + status;
            if (e != null) return text + ": " + e;
            ErrorKind[] kinds = ErrorCatalogue.StatusKinds(export, status);
            if (kinds.Length == 1)
                text += ": " + ErrorCatalogue.Identifier(kinds[0]) + ": " + ErrorCatalogue.EnglishText(kinds[0]);
            else if (kinds.Length > 1)
                text += ": " + string.Join(" or ", Array.ConvertAll(kinds, ErrorCatalogue.Identifier));
            return text;
        }
    }
}

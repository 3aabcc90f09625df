// The supply's page: the state it came with, then the history and every change the program
// pushes as Server-Sent Events. The page reconnects by itself (also when its stream goes silent),
// and the program sends the points after the last one the page got. Codes are whole steps, as
// the state's limits give them.
"use strict";
(function () {
  const start = window.zdrojStart || {};
  const voltageFormat = new Intl.NumberFormat(navigator.languages,
    { minimumIntegerDigits: 2, minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const currentFormat = new Intl.NumberFormat(navigator.languages,
    { minimumIntegerDigits: 1, minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const hour = 3600 * 1000;
  // An hour with a change at every poll is 36,000 points: more than the plot's width shows, and
  // too many to draw a few times a second. Past this many the older half is thinned.
  const maxPoints = 4000;
  // The plot is drawn at most this often; the fuse and the readouts follow every push at once.
  const redrawMs = 250;
  const byId = (id) => document.getElementById(id);
  // [time ms, reported V code, programmed V code, programmed A code, tripped], oldest first;
  // rows holds the same points as the plot takes them, then the row for now while connected.
  const points = [];
  const rows = [];
  let nowRow = null;  // when there, the last of rows
  let plot = null;
  let following = true;  // the plot's window moves with the time until the user zooms
  let ended = false;     // the supply or the program is gone: nothing shown is current
  let redrawDue = false;
  let lastRedraw = -Infinity;
  // The changes handled, each as [its point, the page's clock when shown], the latest kept.
  const handled = [];
  let handledCount = 0;
  let source = null;
  let historyDone = false;  // the first history has come, in full
  // The starts of a list's steps (epoch ms) the plot marks, oldest first, within its hour.
  const stepMarks = [];
  // The running list as the last state told it, and how far the program's clock is ahead of
  // the page's: the time left counts down on the page between the steps' events.
  let sequence = null;
  let programAhead = 0;

  function volts(code) { return code === null || code === undefined ? null : code / 10; }
  function amperes(code) { return code === null || code === undefined ? null : code / 100; }
  function rowOf(point) { return [point[0], volts(point[1]), volts(point[2]), amperes(point[3])]; }
  function showCodes(codes, voltageId, currentId) {
    byId(voltageId).textContent = codes ? voltageFormat.format(codes[0] / 10) : "—";
    byId(currentId).textContent = codes ? currentFormat.format(codes[1] / 100) : "—";
  }
  function showFuse(tripped) {
    const light = byId("fuse-light");
    light.className = "light " + (tripped === null ? "unknown" : tripped ? "tripped" : "holds");
    byId("fuse-text").textContent = tripped === null ? "neznámá" : tripped ? "vypadla" : "drží";
  }
  function showConnection(text, bad) {
    const line = byId("connection");
    line.textContent = text;
    line.className = bad ? "bad" : "";
  }

  // The form's limits come with the state, from the program that reads the fields.
  function useLimits(limits) {
    if (!limits) return;
    const number = (value, decimals) => new Intl.NumberFormat("cs",
      { minimumFractionDigits: decimals, maximumFractionDigits: decimals }).format(value);
    const v = limits.voltage;
    const a = limits.current;
    byId("setting-hint").textContent = "Napětí 0 až " + number(v.max, v.decimals) + " V po " +
      number(v.step, v.decimals) + " V, proudová pojistka 0 až " + number(a.max, a.decimals) +
      " A po " + number(a.step, a.decimals) + " A; desetinná čárka i tečka.";
  }

  // The fields show the programmed values as one types them, until the user edits one; a
  // confirmed setting makes them follow again.
  let edited = false;
  function followProgrammed(programmed) {
    const typing = ["voltage", "current"].includes(document.activeElement.id);
    if (edited || typing || !programmed) return;
    const text = (code, decimals) => {
      const steps = 10 ** decimals;
      return Math.floor(code / steps) + "," + String(code % steps).padStart(decimals, "0");
    };
    byId("voltage").value = text(programmed[0], 1);
    byId("current").value = text(programmed[1], 2);
  }

  // Who holds the supply and what the watchdog did: the reason a setting may be refused.
  function showAccess(state) {
    const shown = byId("access");
    const lines = [];
    if (state.lockOwner) lines.push("Zdroj drží " + state.lockOwner + "; ostatní ho jen čtou.");
    const watchdog = state.watchdog;
    if (watchdog && watchdog.tripped) {
      lines.push("Hlídací časovač vypnul zdroj (0 V, 0 A); nastavit jde až po OUTP:PROT:CLE.");
    } else if (watchdog && watchdog.armed) {
      lines.push("Hlídací časovač: zdroj se vypne po " + watchdog.delaySeconds +
        " s bez zprávy od klienta SCPI.");
    }
    shown.textContent = lines.join(" ");
    shown.hidden = lines.length === 0;
    shown.className = watchdog && watchdog.tripped ? "bad" : "";
  }

  const czechVolts = new Intl.NumberFormat("cs",
    { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const czechAmperes = new Intl.NumberFormat("cs",
    { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  // "0:12", "12:05", "1:02:03": whole seconds, rounded up so that it reaches 0:00 at the end.
  function duration(ms) {
    const total = Math.max(0, Math.ceil(ms / 1000));
    const seconds = String(total % 60).padStart(2, "0");
    const minutes = Math.floor(total / 60) % 60;
    const hours = Math.floor(total / 3600);
    return hours ? hours + ":" + String(minutes).padStart(2, "0") + ":" + seconds :
      minutes + ":" + seconds;
  }

  function sequenceLine() {
    const s = sequence;
    const parts = ["krok " + (s.step + 1) + " z " + s.steps];
    if (s.rounds === null) {
      parts.push("kolo " + (s.round + 1) + ", opakuje se bez konce");
    } else {
      parts.push("kolo " + (s.round + 1) + " z " + s.rounds);
      parts.push("zbývá " + duration(s.endsMs - (Date.now() + programAhead)));
    }
    parts.push(s.next ? "další " + czechVolts.format(s.next.voltage) + " V / " +
      czechAmperes.format(s.next.current) + " A" : "poslední krok");
    return "Sekvence: " + parts.join(", ");
  }

  // The running list, or how the last one ended; the stop button while one runs.
  function showSequence(state) {
    const line = byId("sequence");
    sequence = state.sequence || null;
    for (const mark of state.stepMarks || []) markStep(mark);
    if (sequence && sequence.stepMs !== undefined) markStep(sequence.stepMs);
    let text = "Žádná sekvence neběží.";
    if (sequence) text = sequenceLine();
    else if (state.sequenceEnd) text = state.sequenceEnd;
    if (line.textContent !== text) line.textContent = text;
    line.className = sequence ? "" : "ended";
    const starter = byId("sequence-starter");
    starter.textContent = sequence ? "Spustil ji " + sequence.starter + "." : "";
    starter.hidden = !sequence;
    byId("sequence-stop").hidden = !sequence;
  }

  // From a state as it comes: one shown again later is no news of the program's clock.
  function noteProgramClock(state) {
    if (typeof state.now === "number") programAhead = state.now - Date.now();
  }

  // The time left goes on between the steps' events.
  function tickSequence() {
    if (!sequence || ended || stale || sequence.rounds === null) return;
    const text = sequenceLine();
    if (byId("sequence").textContent !== text) byId("sequence").textContent = text;
  }

  function markStep(ms) {
    if (stepMarks.length && ms <= stepMarks[stepMarks.length - 1]) return;
    stepMarks.push(ms);
    const from = Date.now() - hour;
    let gone = 0;
    while (gone < stepMarks.length && stepMarks[gone] < from) ++gone;
    // A long list of short steps: at most a mark per pixel or so of the plot's hour.
    if (stepMarks.length - gone > maxPoints) gone = stepMarks.length - maxPoints;
    stepMarks.splice(0, gone);
  }

  function showState(state) {
    if (state.lost) return showEnd(state.lost);
    showAccess(state);
    showFuse(state.fuseTripped === undefined ? null : state.fuseTripped);
    // The readouts as the window shows them: the last setting or the last values reported.
    showCodes(state.readouts, "reported-voltage", "reported-current");
    showCodes(state.programmed, "programmed-voltage", "programmed-current");
    followProgrammed(state.programmed);
    showSequence(state);
    byId("serial").textContent = state.serial === undefined ? "" :
      "Sériové číslo zdroje: " + (state.serial || "žádné");
    if (state.needsToken && !sessionStorage.getItem("zdrojToken")) byId("token-label").hidden = false;
  }

  // The stream's state, first or again after a break.
  function showConnected() {
    const connected = "Spojeno, zdroj hlídán.";
    if (byId("connection").textContent !== connected) showConnection(connected, false);
    if (!ended) return;
    ended = false;
    byId("set").disabled = false;
    byId("sequence-start").disabled = false;
  }

  // Never stale numbers: once the supply or the program is gone, the state says only that.
  function showEnd(text) {
    ended = true;
    showConnection(text, true);
    showFuse(null);
    showCodes(null, "reported-voltage", "reported-current");
    showCodes(null, "programmed-voltage", "programmed-current");
    byId("set").disabled = true;
    byId("sequence-stop").hidden = true;
    byId("sequence-start").disabled = true;
    sequence = null;
  }

  // The older half loses every other point but those where the fuse changes, so each trip keeps
  // its start and its end. Done once per maxPoints / 4 points, it costs little per push.
  function thin() {
    const from = Date.now() - hour;
    let gone = 0;
    // Older than the plot's hour: gone, but for the last of them, where the lines start.
    while (gone + 1 < points.length && points[gone + 1][0] <= from) ++gone;
    points.splice(0, gone);
    rows.splice(0, gone);
    while (points.length > maxPoints) {
      const half = points.length >> 1;
      const keep = points.map((point, i) => i >= half || i % 2 === 0 ||
                                            point[4] !== (i > 0 && points[i - 1][4]));
      let kept = 0;
      for (let i = 0; i < points.length; ++i) {
        if (!keep[i]) continue;
        points[kept] = points[i];
        rows[kept] = rows[i];
        ++kept;
      }
      // A fuse that flips at every change thins no further: the oldest then go.
      const cut = kept > maxPoints && kept > 0.9 * points.length ? kept - maxPoints : 0;
      points.length = kept;
      rows.length = kept;
      points.splice(0, cut);
      rows.splice(0, cut);
    }
  }

  // Appends the points newer than the last one held.
  function addPoints(more) {
    let added = false;
    dropNowRow();
    for (const point of more || []) {
      if (points.length && point[0] <= points[points.length - 1][0]) continue;
      points.push(point);
      rows.push(rowOf(point));
      added = true;
    }
    if (added && points.length > maxPoints) thin();
    placeNowRow();
    return added;
  }

  function dropNowRow() {
    if (nowRow) rows.pop();
    nowRow = null;
  }

  // The last values hold until now; with nothing known, the plot still needs a row.
  function placeNowRow() {
    dropNowRow();
    const last = points[points.length - 1];
    if (last && ended) return;
    nowRow = last ? rowOf(last) : [0, null, null, null];
    nowRow[0] = Math.max(Date.now(), last ? last[0] : 0);
    rows.push(nowRow);
  }

  // The fuse's trips as red bands behind the lines.
  function markTrips(canvas, area, graph) {
    canvas.fillStyle = "rgba(255, 0, 0, 0.25)";
    for (let i = 0; i < points.length; ++i) {
      if (!points[i][4]) continue;
      const from = graph.toDomXCoord(points[i][0]);
      const until = i + 1 < points.length ? points[i + 1][0] : Date.now();
      const to = graph.toDomXCoord(until);
      canvas.fillRect(from, area.y, Math.max(to - from, 2), area.h);
    }
  }

  // Each step's start as a short tick at the plot's foot: small, so the lines stay readable.
  function markSteps(canvas, area, graph) {
    if (!stepMarks.length) return;
    const [left, right] = graph.xAxisRange();
    canvas.fillStyle = "rgba(0, 80, 192, 0.7)";
    for (const ms of stepMarks) {
      if (ms < left || ms > right) continue;
      canvas.fillRect(Math.round(graph.toDomXCoord(ms)), area.y + area.h - 8, 1, 8);
    }
  }

  function makePlot() {
    if (typeof Dygraph === "undefined") {
      byId("plot-missing").hidden = false;
      return;
    }
    const now = Date.now();
    placeNowRow();
    // Times as numbers, so that the plot takes the rows as they are instead of copying each.
    plot = new Dygraph(byId("plot"), rows, {
      labels: ["Čas", "Skutečné napětí [V]", "Nastavené napětí [V]", "Nastavená pojistka [A]"],
      series: { "Nastavená pojistka [A]": { axis: "y2" } },
      axes: {
        x: { ticker: Dygraph.dateTicker, axisLabelFormatter: Dygraph.dateAxisLabelFormatter,
             valueFormatter: (ms) => new Date(ms).toLocaleString(navigator.languages) },
        y: { valueRange: [0, 25.5] }, y2: { valueRange: [0, 2.55], independentTicks: true },
      },
      ylabel: "V", y2label: "A",
      stepPlot: true, connectSeparatedPoints: true, showRangeSelector: true,
      dateWindow: [now - hour, now], legend: "follow",
      underlayCallback: (canvas, area, graph) => {
        markTrips(canvas, area, graph);
        markSteps(canvas, area, graph);
      },
      zoomCallback: (from, to) => { following = to >= Date.now() - 2000 && to - from >= hour; },
    });
    lastRedraw = performance.now();
  }

  function redraw() {
    redrawDue = false;
    lastRedraw = performance.now();
    if (!plot) return;
    placeNowRow();
    const options = { file: rows };
    if (following) options.dateWindow = [Date.now() - hour, Date.now()];
    plot.updateOptions(options);
  }

  // Pushes coalesce into one redraw at the next frame once redrawMs have passed since the last.
  function scheduleRedraw() {
    if (redrawDue || !plot) return;
    redrawDue = true;
    const wait = Math.max(0, lastRedraw + redrawMs - performance.now());
    setTimeout(() => requestAnimationFrame(redraw), wait);
  }

  function noteHandled(more) {
    if (!more || !more.length) return;
    handled.push([more[more.length - 1], Date.now()]);
    if (handled.length > 2000) handled.splice(0, 1000);
    ++handledCount;
  }

  function handle(message) {
    heard();
    if (message.type === "history") {
      addPoints(message.points);
      if (message.done) historyDone = true;
      scheduleRedraw();
    } else if (message.type === "state") {
      lastState = message;
      noteProgramClock(message);
      addPoints(message.points);
      useLimits(message.limits);
      if (!message.lost) showConnected();
      showState(message);
      noteHandled(message.points);
      scheduleRedraw();
    } else if (message.type === "lost") {
      showEnd(message.message);
      scheduleRedraw();
    } else if (message.type === "end") {
      showEnd("Program zdroje skončil; stav už se neaktualizuje.");
      scheduleRedraw();
    }
  }

  // A new event stream, the last one closed: after a loss, the program's end or a broken
  // connection the browser asks again every second (the stream's retry), with the id of the last
  // message it got, so a restarted program is found again and the points in between come. A
  // stream that went silent the page replaces itself (see watchSilence).
  let streamsOpened = 0;
  function connect() {
    if (source) source.close();
    lastOpened = performance.now();
    ++streamsOpened;
    const since = points.length ? "?since=" + points[points.length - 1][0] : "";
    const opened = new EventSource("/events" + since);
    source = opened;
    opened.onmessage = (event) => handle(JSON.parse(event.data));
    opened.onerror = () => {
      if (!ended) {
        showEnd("Spojení s programem zdroje se přerušilo; stav už se neaktualizuje.");
        scheduleRedraw();
      }
      // Refused outright (not an event stream, an error status): the browser gives up, the
      // page does not.
      if (opened.readyState === EventSource.CLOSED)
        setTimeout(() => { if (source === opened) connect(); }, 1000);
    };
  }

  // The program tells the answered polls about three times a second. A page that has heard
  // nothing for silentMs does not know the state; and a stream gone silent (a stopped program, a
  // dropped network) is never closed by the browser, so the page opens a new one, once a
  // silentMs, until one answers.
  const silentMs = 1000;
  let lastNews = performance.now();
  let lastOpened = -Infinity;
  let stale = false;
  let lastState = start;

  function heard() {
    lastNews = performance.now();
    if (!stale) return;
    stale = false;
    document.body.classList.remove("stale");
    if (ended) return;
    // News on the stream that had gone quiet: what it last said holds again.
    showConnected();
    showState(lastState);
    byId("set").disabled = false;
  }

  function showStale(silent) {
    stale = true;
    document.body.classList.add("stale");
    // Set only when it changes: the line is read out to those who listen.
    const text = "Stav neznámý: bez zpráv " + Math.floor(silent / 1000) +
      " s, připojuji se znovu…";
    if (byId("connection").textContent !== text) showConnection(text, false);
    byId("connection").className = "stale";
    showFuse(null);
    showCodes(null, "reported-voltage", "reported-current");
    showCodes(null, "programmed-voltage", "programmed-current");
    byId("set").disabled = true;
  }

  function watchSilence() {
    const silent = performance.now() - lastNews;
    if (silent < silentMs) return;
    // A loss or the program's end already says that nothing shown is current.
    if (!ended) showStale(silent);
    if (performance.now() - lastOpened >= silentMs) connect();
  }

  async function sendSetting(event) {
    event.preventDefault();
    const result = byId("setting-result");
    const voltage = byId("voltage");
    const current = byId("current");
    const token = tokenGiven();
    const headers = { "Content-Type": "application/json" };
    if (token) headers.Authorization = "Bearer " + token;
    result.textContent = "Nastavuji…";
    result.className = "";
    byId("set").disabled = true;
    try {
      const response = await fetch("/setting", {
        method: "POST", headers: headers,
        body: JSON.stringify({ voltage: voltage.value, current: current.value }),
      });
      const answer = await response.json();
      result.textContent = answer.message;
      result.className = answer.result === "confirmed" ? "" : "bad";
      if (answer.result === "confirmed") {
        // The fields as the state says: now, or with the state's event when it comes after.
        edited = false;
        followProgrammed(lastState.programmed);
      }
      noteTokenAnswer(response, token);
    } catch (failure) {
      result.textContent = "Program zdroje neodpovídá.";
      result.className = "bad";
    }
    byId("set").disabled = ended || stale;
  }

  // The token typed (kept for the session), or the one kept; nothing when none was given.
  function tokenGiven() {
    const typed = byId("token").value.trim();
    if (typed) sessionStorage.setItem("zdrojToken", typed);
    return sessionStorage.getItem("zdrojToken");
  }

  // A refused token is forgotten and asked for again; a taken one needs no field.
  function noteTokenAnswer(response, token) {
    if (response.status === 403) {
      sessionStorage.removeItem("zdrojToken");
      byId("token").value = "";
      byId("token-label").hidden = false;
      byId("token").focus();
    } else if (token) {
      byId("token-label").hidden = true;
    }
  }

  // A request of the list's: its answer's sentence shown under the list, bad when refused.
  async function sendSequence(path, contentType, body, goodResult) {
    const result = byId("sequence-result");
    const token = tokenGiven();
    const headers = { "Content-Type": contentType };
    if (token) headers.Authorization = "Bearer " + token;
    result.className = "";
    try {
      const response = await fetch(path, { method: "POST", headers: headers, body: body });
      const answer = await response.json();
      result.textContent = answer.message;
      result.className = answer.result === goodResult ? "" : "bad";
      noteTokenAnswer(response, token);
    } catch (failure) {
      result.textContent = "Program zdroje neodpovídá.";
      result.className = "bad";
    }
  }

  const largestUpload = 64 * 1024;
  async function startSequence(event) {
    event.preventDefault();
    const file = byId("sequence-file").files[0];
    const result = byId("sequence-result");
    if (!file) {
      result.textContent = "Vyberte soubor CSV se sekvencí.";
      result.className = "bad";
      return;
    }
    // The program takes a request's body up to 64 kB: a larger file is told here, not lost.
    if (file.size > largestUpload) {
      result.textContent = "Soubor je větší než 64 kB; tak dlouhou sekvenci spustí zdroj-ctl run.";
      result.className = "bad";
      return;
    }
    byId("sequence-start").disabled = true;
    result.textContent = "Spouštím…";
    let text = null;
    try {
      text = await file.text();
    } catch (failure) {
      result.textContent = "Soubor nejde přečíst.";
      result.className = "bad";
    }
    if (text !== null) {
      const count = encodeURIComponent(byId("sequence-count").value.trim());
      await sendSequence("/sequence?count=" + count, "text/csv; charset=utf-8", text, "started");
    }
    byId("sequence-start").disabled = ended;
  }

  async function stopSequence() {
    byId("sequence-stop").disabled = true;
    byId("sequence-result").textContent = "Zastavuji…";
    await sendSequence("/sequence/stop", "application/json", "{}", "stopped");
    byId("sequence-stop").disabled = false;
  }

  useLimits(start.limits);
  noteProgramClock(start);
  showState(start);
  makePlot();
  byId("setting").addEventListener("submit", sendSetting);
  byId("sequence-upload").addEventListener("submit", startSequence);
  byId("sequence-stop").addEventListener("click", stopSequence);
  setInterval(tickSequence, 250);
  for (const id of ["voltage", "current"]) {
    for (const kind of ["input", "change"])
      byId(id).addEventListener(kind, () => { edited = true; });
  }
  connect();
  setInterval(watchSilence, 250);
  // The time axis moves on while nothing changes.
  setInterval(scheduleRedraw, 1000);
  // For the tests and the curious: what the plot holds, and the changes handled since the
  // `from`th (its point, the page's clock when it was shown), at most the last thousand.
  window.zdrojPage = {
    points: () => points.slice(),
    historyDone: () => historyDone,
    streamsOpened: () => streamsOpened,
    plot: () => plot,
    stepMarks: () => stepMarks.slice(),
    handled: (from) => ({
      count: handledCount,
      changes: handled.slice(Math.max(0, handled.length - (handledCount - (from || 0)))),
    }),
  };
})();

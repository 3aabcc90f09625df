// The supply's page: the state and history it came with, then every change the program pushes
// over an event stream. Codes are whole steps: 0.1 V and 0.01 A.
"use strict";
(function () {
  const start = window.zdrojStart || {};
  const voltageFormat = new Intl.NumberFormat(navigator.languages,
    { minimumIntegerDigits: 2, minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const currentFormat = new Intl.NumberFormat(navigator.languages,
    { minimumIntegerDigits: 1, minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const hour = 3600 * 1000;
  const byId = (id) => document.getElementById(id);
  const points = [];  // [time ms, reported V code, programmed V code, programmed A code, tripped]
  let plot = null;
  let following = true;  // the plot's window moves with the time until the user zooms
  let ended = false;     // the supply or the program is gone: nothing shown is current
  let socket = null;

  function volts(code) { return code === null || code === undefined ? null : code / 10; }
  function amperes(code) { return code === null || code === undefined ? null : code / 100; }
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

  function showState(state) {
    if (state.lost) return showEnd(state.lost);
    showFuse(state.fuseTripped === undefined ? null : state.fuseTripped);
    // The readouts as the window shows them: the last setting or the last values reported.
    showCodes(state.readouts, "reported-voltage", "reported-current");
    showCodes(state.programmed, "programmed-voltage", "programmed-current");
    byId("serial").textContent = state.serial === undefined ? "" :
      "Sériové číslo zdroje: " + (state.serial || "žádné");
    if (state.needsToken && !sessionStorage.getItem("zdrojToken")) byId("token-label").hidden = false;
  }

  // Never stale numbers: once the supply or the program is gone, the state says only that.
  function showEnd(text) {
    ended = true;
    showConnection(text, true);
    showFuse(null);
    showCodes(null, "reported-voltage", "reported-current");
    showCodes(null, "programmed-voltage", "programmed-current");
    byId("set").disabled = true;
  }

  function rows() {
    const data = points.map((p) => [new Date(p[0]), volts(p[1]), volts(p[2]), amperes(p[3])]);
    // The last values hold until now.
    if (points.length && !ended) {
      const last = points[points.length - 1];
      data.push([new Date(Math.max(Date.now(), last[0])), volts(last[1]), volts(last[2]),
                 amperes(last[3])]);
    }
    if (!data.length) data.push([new Date(), null, null, null]);
    return data;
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

  function makePlot() {
    if (typeof Dygraph === "undefined") {
      byId("plot-missing").hidden = false;
      return;
    }
    const now = Date.now();
    plot = new Dygraph(byId("plot"), rows(), {
      labels: ["Čas", "Skutečné napětí [V]", "Nastavené napětí [V]", "Nastavená pojistka [A]"],
      series: { "Nastavená pojistka [A]": { axis: "y2" } },
      axes: { y: { valueRange: [0, 25.5] }, y2: { valueRange: [0, 2.55], independentTicks: true } },
      ylabel: "V", y2label: "A",
      stepPlot: true, connectSeparatedPoints: true, showRangeSelector: true,
      dateWindow: [now - hour, now], legend: "follow",
      underlayCallback: markTrips,
      zoomCallback: (from, to) => { following = to >= Date.now() - 2000 && to - from >= hour; },
    });
  }

  function redraw() {
    if (!plot) return;
    const options = { file: rows() };
    if (following) options.dateWindow = [Date.now() - hour, Date.now()];
    plot.updateOptions(options);
  }

  function addPoints(more) {
    for (const point of more || []) {
      if (points.length && point[0] <= points[points.length - 1][0]) continue;
      points.push(point);
    }
  }

  function connect() {
    const since = points.length ? points[points.length - 1][0] : 0;
    socket = new EventSource("/events?since=" + since);
    socket.onopen = () => showConnection("Spojeno, zdroj hlídán.", false);
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.type === "history") {
        addPoints(message.points);
        if (message.done) redraw();
      } else if (message.type === "state") {
        addPoints(message.points);
        showState(message);
        redraw();
      } else if (message.type === "lost") {
        showEnd(message.message);
        redraw();
      } else if (message.type === "end") {
        showEnd("Program zdroje skončil; stav už se neaktualizuje.");
      }
    };
    socket.onerror = () => {
      // The stream ends after "lost" and "end", and when the program goes away.
      socket.close();
      if (ended) return;
      showEnd("Spojení s programem zdroje se přerušilo; stav už se neaktualizuje.");
      redraw();
    };
  }

  async function sendSetting(event) {
    event.preventDefault();
    const result = byId("setting-result");
    const voltage = byId("voltage");
    const current = byId("current");
    if (!voltage.checkValidity() || !current.checkValidity()) {
      result.textContent = "Napětí 0 až 24,0 V po 0,1 V, proudová pojistka 0 až 2,00 A po 0,01 A.";
      result.className = "bad";
      return;
    }
    const typed = byId("token").value.trim();
    if (typed) sessionStorage.setItem("zdrojToken", typed);
    const token = sessionStorage.getItem("zdrojToken");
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
      if (response.status === 403) {
        sessionStorage.removeItem("zdrojToken");
        byId("token").value = "";
        byId("token-label").hidden = false;
        byId("token").focus();
      } else if (token) {
        byId("token-label").hidden = true;
      }
    } catch (failure) {
      result.textContent = "Program zdroje neodpovídá.";
      result.className = "bad";
    }
    byId("set").disabled = ended;
  }

  addPoints(start.points);
  showState(start);
  makePlot();
  byId("setting").addEventListener("submit", sendSetting);
  if (!start.lost) connect();
  // The time axis moves on while nothing changes.
  setInterval(redraw, 1000);
  // For the tests and the curious: what the plot holds.
  window.zdrojPage = { points: () => points.slice(), plot: () => plot };
})();
